# The layers of src/ and which layers each one may use, lowest first. This one list builds the
# libraries (src/CMakeLists.txt) and drives the include check (check_layers.cmake): a file in
# src/X/ may include headers of X and of the layers X uses, directly or through others.
#
#   host/             main, options, console, files, event timer, interruption
#   sim/ ppdev/ gpio/ port devices; never the host
#   front/            start sequence, command line, dispatch: knows every part of the program
#   ops/  timing/     image file, CRC-16 and the chip operations; calibration
#   link/             port lines, delays, bit transfer, chip instructions, release_and_exit
#   base/             RunState, console routines, messages and screens, exit_program
#   platform/         the one interface the program reaches the world through
#   ihex/             Intel HEX encode and decode: pure, the standard library only
#   text/             numbers in text, hex, code page 437: pure, the standard library only
#   device/           PortDevice, the cable pinout, POSIX helpers: neutral, used on both sides
set(KELPOR_LAYERS platform device text ihex base link timing ops front sim ppdev gpio host)
set(KELPOR_USES_platform "")
set(KELPOR_USES_device "")
set(KELPOR_USES_text "")
set(KELPOR_USES_ihex "")
set(KELPOR_USES_base platform text)
set(KELPOR_USES_link base device)
set(KELPOR_USES_timing link)
set(KELPOR_USES_ops link)
set(KELPOR_USES_front ops timing)
set(KELPOR_USES_sim device text)
set(KELPOR_USES_ppdev device text)
set(KELPOR_USES_gpio device text)
set(KELPOR_USES_host front sim ppdev gpio ihex text)

# Every layer `layer` may reach through its uses, into `out`.
function(kelpor_layer_reach layer out)
  set(reach "")
  set(todo ${KELPOR_USES_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${KELPOR_USES_${next}})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

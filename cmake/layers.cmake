# The layers of src/ and which layers each one may use, lowest first. This one list builds the
# libraries (src/CMakeLists.txt) and drives the include check (check_layers.cmake): a file in
# src/X/ may include headers of X and of the layers X uses, directly or through others.
#
#   host/             main, options, console, files, event timer, interruption
#   sim/ ppdev/ gpio/ devices of a port's lines; never the host
#   arduino/          programmers of whole instructions (the ArduinoISP sketch, KELPOR's
#                     firmware); never the host
#   device/           what a device is: Device, PortDevice, ProgrammerDevice (a Programmer of
#                     platform/), DeviceError, a device string's options
#   sys/              the system helpers of the devices and the host: POSIX calls, a file
#                     replaced whole, report() (stderr), the usage error (exit 7)
#   ---------------------------------------------------------------- the program, above Platform
#   front/            start sequence, command line, dispatch: knows every part of the program
#   ops/  timing/     image file, CRC-16 and the chip operations; calibration
#   link/             chip instructions, the transports (the port's lines: port lines, delays,
#                     bit transfer; a programmer of instructions), release_and_exit
#   base/             RunState, console routines, messages and screens, exit_program
#   platform/         the one interface the program reaches the world through
#   ---------------------------------------------------------------- the floor, pure, used by all
#   cable/            the cable pinout
#   parts/            one row per chip the program programs
#   text/             numbers in text, hex, code page 437, option lists read by their rows
#   ihex/             Intel HEX encode and decode
set(KELPOR_LAYERS cable parts text ihex platform base link timing ops front sys device sim ppdev
    gpio arduino host)
set(KELPOR_USES_cable "")
set(KELPOR_USES_parts text)
set(KELPOR_USES_text "")
set(KELPOR_USES_ihex text)
set(KELPOR_USES_platform "")
set(KELPOR_USES_base platform parts text)
set(KELPOR_USES_link base cable)
set(KELPOR_USES_timing link)
set(KELPOR_USES_ops link)
set(KELPOR_USES_front ops timing)
set(KELPOR_USES_sys "")
set(KELPOR_USES_device platform sys text)
set(KELPOR_USES_sim device cable text)
set(KELPOR_USES_ppdev device text)
set(KELPOR_USES_gpio device cable text)
set(KELPOR_USES_arduino device text)
set(KELPOR_USES_host front sim ppdev gpio arduino ihex text)

# The floor: pure data and text, the standard library only. A pure layer uses only pure layers;
# any layer may use one.
set(KELPOR_PURE_LAYERS cable parts text ihex)
# The program: it reaches the world only through Platform. Its layers use only each other and
# the floor, never device/ or sys/ (the device-side and system helpers), a device or the host:
# those are for the devices and the host alone.
set(KELPOR_PROGRAM_LAYERS platform base link timing ops front)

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

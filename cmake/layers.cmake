# The layers of src/ and which layers each one includes directly, lowest first. This one list
# builds the libraries (src/CMakeLists.txt) and drives the include check (check_layers.cmake): a
# file in src/X/ may include headers of X and of the layers X's line names, and no others.
#
#   host/             main, the options and their help, the terminal, the event timer, the
#                     Linux platform, the devices behind LPTn, the instruction log
#   files/            the file service (names looked up as typed, saves beside the target) and
#                     the image files over it (raw and Intel HEX)
#   sim/ ppdev/ gpio/ devices of a port's lines; never the host
#   arduino/          programmers of their own clock (the ArduinoISP sketch, KELPOR's
#                     firmware); never the host
#   device/           what a device is: Device, PortDevice, ProgrammerDevice (a Programmer of
#                     platform/), DeviceError, a device string's options
#   sys/              the system helpers of the devices, the files and the host: POSIX calls,
#                     where a path leads, a file replaced whole, the signals that end a run,
#                     report() (stderr), the usage error (exit 7)
#   ---------------------------------------------------------------- the program, above Platform
#   command/          the start sequence, the command line and the dispatch: knows every part
#   ops/              the image file, CRC-16, the chip operations and --identify
#   calibration/      the delay calibration
#   link/             the chip's instructions, the programmer they go through and what is on
#                     its way, the port's lines as a programmer (delays, phases, bit transfer)
#   run/              the run: RunState and Run, the console routines, messages and screens,
#                     the exits
#   platform/         the one interface the program reaches the world through
#   ---------------------------------------------------------------- the floor, pure, used by all
#   cable/            the cable pinout
#   parts/            one row per chip the program programs
#   text/             numbers in text, hex, code page 437, names, option lists read by their rows
#   ihex/             Intel HEX encode and decode
set(KELPOR_LAYERS cable parts text ihex platform run link calibration ops command sys device sim
    ppdev gpio arduino files host)
set(KELPOR_USES_cable "")
set(KELPOR_USES_parts text)
set(KELPOR_USES_text "")
set(KELPOR_USES_ihex text)
set(KELPOR_USES_platform "")
set(KELPOR_USES_run platform parts text)
set(KELPOR_USES_link run cable text)
set(KELPOR_USES_calibration link run)
set(KELPOR_USES_ops link run text)
set(KELPOR_USES_command ops calibration link run text)
set(KELPOR_USES_sys "")
set(KELPOR_USES_device platform sys text)
set(KELPOR_USES_sim device cable sys text)
set(KELPOR_USES_ppdev device sys text)
set(KELPOR_USES_gpio device cable sys text)
set(KELPOR_USES_arduino device platform sys text)
set(KELPOR_USES_files device ihex sys text)
set(KELPOR_USES_host command run link platform parts files sim ppdev gpio arduino device sys text)

# The floor: pure data and text, the standard library only. A pure layer uses only pure layers;
# any layer may use one.
set(KELPOR_PURE_LAYERS cable parts text ihex)
# The program: it reaches the world only through Platform. Its layers use only each other and
# the floor, never device/ or sys/ (the device-side and system helpers), a device or the host:
# those are for the devices and the host alone.
set(KELPOR_PROGRAM_LAYERS platform run link calibration ops command)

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

# What the layer check must refuse, and the tree it must take: each case is a copy of src/ and
# cmake/ with one change, checked by cmake/check_layers.cmake.
#   kelpor_layer_case(NAME FILE EDIT TEXT SAYS)
# FILE, under the copy, gets TEXT as a line of its own at its end (EDIT append, a file that is
# not there is made) or has the line OLD replaced by NEW (EDIT replace, TEXT "OLD=>NEW"). SAYS
# is what the check's refusal must say; for EDIT none it must pass.

kelpor_layer_case(takes_the_tree_as_it_is "" none "" "")

# The program reaches the world only through Platform: none of its layers includes the
# device-side or the system helpers.
string(CONCAT helper "the program reaches the world only through Platform; device/ and sys/ "
       "are for the devices")
kelpor_layer_case(platform_includes_report src/platform/platform.h append
                  "#include \"sys/report.h\"" "${helper}")
kelpor_layer_case(run_includes_port_device src/run/console.cpp append
                  "#include \"device/port_device.h\"" "${helper}")
kelpor_layer_case(link_includes_posix src/link/spi.cpp append
                  "#include \"sys/posix.h\"" "${helper}")
kelpor_layer_case(calibration_includes_report src/calibration/calibration.cpp append
                  "#include \"sys/report.h\"" "${helper}")
kelpor_layer_case(ops_includes_posix src/ops/crc16.cpp append
                  "#include \"sys/posix.h\"" "${helper}")
kelpor_layer_case(command_includes_port_device src/command/dispatch.cpp append
                  "#include \"device/port_device.h\"" "${helper}")
kelpor_layer_case(ops_includes_a_device src/ops/read.cpp append
                  "#include \"sim/chip.h\"" "${helper}")
# Nor can the picture give it them: a program layer that uses device/ is refused as such.
kelpor_layer_case(link_uses_device cmake/layers.cmake replace
                  "set(KELPOR_USES_link run cable text)=>set(KELPOR_USES_link run cable text device)"
                  "link reaches device: ${helper}")
kelpor_layer_case(calibration_uses_sys cmake/layers.cmake replace
                  "set(KELPOR_USES_calibration link run)=>set(KELPOR_USES_calibration link run sys)"
                  "calibration reaches sys: ${helper}")

# A layer includes only what is below it, and only the layers its line names: a layer it reaches
# through another is not one it includes.
kelpor_layer_case(ops_includes_platform_through_run src/ops/crc16.cpp append
                  "#include \"platform/platform.h\""
                  "src/ops/crc16.cpp: \"platform/platform.h\" goes against the layers")
kelpor_layer_case(link_includes_ops src/link/spi.cpp append "#include \"ops/crc16.h\""
                  "src/link/spi.cpp: \"ops/crc16.h\" goes against the layers")
kelpor_layer_case(device_includes_host src/device/device_options.cpp append
                  "#include \"host/terminal.h\""
                  "src/device/device_options.cpp: \"host/terminal.h\" goes against the layers")
kelpor_layer_case(sys_includes_a_device src/sys/report.cpp append
                  "#include \"device/port_device.h\""
                  "src/sys/report.cpp: \"device/port_device.h\" goes against the layers")
kelpor_layer_case(sim_includes_the_program src/sim/chip.cpp append
                  "#include \"link/spi.h\""
                  "src/sim/chip.cpp: \"link/spi.h\" goes against the layers")
# The simulated chips are written from the data sheets, never from the programmer's rows.
kelpor_layer_case(sim_includes_the_parts src/sim/chip.cpp append "#include \"parts/part.h\""
                  "src/sim/chip.cpp: \"parts/part.h\" goes against the layers")
# The part a run is for is given to the run, not asked of the platform: Platform names none.
kelpor_layer_case(platform_includes_the_parts src/platform/platform.h append
                  "#include \"parts/part.h\""
                  "src/platform/platform.h: \"parts/part.h\" goes against the layers")
# The floor stays pure.
kelpor_layer_case(text_includes_platform src/text/hex.h append
                  "#include \"platform/platform.h\"" "a pure layer uses only pure layers")
kelpor_layer_case(cable_uses_device cmake/layers.cmake replace
                  "set(KELPOR_USES_cable \"\")=>set(KELPOR_USES_cable device)"
                  "cable reaches device: a pure layer uses only pure layers")
# The picture itself holds together.
kelpor_layer_case(layers_in_a_circle cmake/layers.cmake replace
                  "set(KELPOR_USES_platform \"\")=>set(KELPOR_USES_platform command)"
                  "platform uses itself through command")
kelpor_layer_case(folder_outside_the_layers src/extra/extra.h append "#pragma once"
                  "src/extra/ is not a layer in cmake/layers.cmake")
kelpor_layer_case(header_of_no_layer src/ops/crc16.cpp append "#include \"crc16.h\""
                  "\"crc16.h\" names no layer")

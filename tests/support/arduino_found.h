// What kelpor says on standard error first where an Arduino answers behind the run's port
// (arduino:PATH): which firmware answered and, for the stock sketch, how much faster KELPOR's
// own would be. `port` is the port as stderr names it, "LPT1 (arduino:/dev/pts/3)". The tests
// that hold a run through an Arduino to the same run on the port's lines take these first.
#pragma once

#include <string>

namespace kelpor::test {

inline std::string sketch_found(const std::string& port, unsigned baud = 19200) {
    return "kelpor: " + port + ": the ArduinoISP sketch answered, at " + std::to_string(baud) +
           " baud\nkelpor: " + port +
           ": KELPOR's own firmware, loaded once on the same Arduino and wiring, reads 8 KB in "
           "under a second instead of 26 s and programs them in 5 to 8 s instead of 52, and "
           "takes the AT89S8252 too: README.md, \"An Arduino as the programmer\", says how to "
           "load it\n";
}

inline std::string firmware_found(const std::string& port) {
    return "kelpor: " + port + ": KELPOR's firmware 1.0 answered, at 1000000 baud\n";
}

}  // namespace kelpor::test

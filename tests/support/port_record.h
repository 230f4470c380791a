// The test interposer's record of the port (ppdev_interposer.cpp writes it at release, close and
// exit; the end-to-end tests read it): "data=XX released=N\n", XX the value last written to the
// data register in hex, or -- when none was.
#pragma once

#include <cstdio>
#include <string>

namespace kelpor::test {

inline std::string port_record_line(int last_data, bool released) {
    char text[32];
    if (last_data < 0)
        std::snprintf(text, sizeof text, "data=-- released=%d\n", released ? 1 : 0);
    else
        std::snprintf(text, sizeof text, "data=%02X released=%d\n", last_data, released ? 1 : 0);
    return text;
}

// A run that let the target go: every line low, and the port released.
inline const std::string kReleasedRecord = port_record_line(0x00, true);

}  // namespace kelpor::test

// A command line the run cannot take, as opposed to a device that is not there or fails
// (device::DeviceError): a malformed device string or device option, a trace or log that would
// be another file of the run, a programmer that cannot send the part's instructions. Thrown by
// the devices and the host alike; the host ends the run with exit code 7 and what() on stderr
// (one line), before anything is written.
#pragma once

#include <stdexcept>

namespace kelpor::sys {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kelpor::sys

#include "host/ppdev_port.h"

namespace kelpor::host {

std::unique_ptr<PortDevice> open_ppdev_port(const std::string&, std::uint16_t) {
    throw DeviceError{"real printer ports are not supported by this build"};
}

}  // namespace kelpor::host

#include "sim/sim_device.h"

namespace kelpor::sim {

std::unique_ptr<host::PortDevice> open_sim_device(const std::string&, std::uint16_t) {
    throw host::DeviceError{"the simulated chip is not built yet"};
}

}  // namespace kelpor::sim

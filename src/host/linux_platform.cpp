#include "host/linux_platform.h"

namespace kelpor::host {

std::array<std::uint16_t, 4> LinuxPlatform::printer_ports() {
    std::array<std::uint16_t, 4> table{};
    for (std::size_t i = 0; i < 4; ++i)
        if (ports_.devices[i]) table[i] = ports_.devices[i]->base();
    return table;
}

PortDevice* LinuxPlatform::device_at(std::uint16_t base) {
    for (auto& device : ports_.devices)
        if (device && device->base() == base) return device.get();
    return nullptr;
}

void LinuxPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    if (PortDevice* device = device_at(address)) device->write_data(value);
}

// Nothing at an address reads as a floating bus: all ones.
std::uint8_t LinuxPlatform::port_in(std::uint16_t address) {
    PortDevice* device = device_at(static_cast<std::uint16_t>(address - 1));
    return device ? device->read_status() : 0xFF;
}

}  // namespace kelpor::host

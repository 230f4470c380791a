#include "host/linux_platform.h"

#include "host/interrupt.h"

namespace kelpor::host {

LinuxPlatform::LinuxPlatform(Console& console, PortTable& ports, std::vector<std::uint8_t> tail,
                             ImageFormat format)
    : console_(console), ports_(ports), tail_(std::move(tail)), files_(format) {
    for (std::size_t i = 0; i < ports_.devices.size(); ++i) {
        if (!ports_.devices[i]) continue;
        for (const std::string& file : ports_.devices[i]->files())
            files_.refuse(file, "is a file of the simulated chip behind LPT" +
                                    std::to_string(i + 1) + ", not an image file");
    }
}

std::array<std::uint16_t, 4> LinuxPlatform::printer_ports() {
    std::array<std::uint16_t, 4> table{};
    for (std::size_t i = 0; i < 4; ++i)
        if (ports_.devices[i]) table[i] = ports_.devices[i]->base();
    return table;
}

device::PortDevice* LinuxPlatform::device_at(std::uint16_t base) {
    for (auto& device : ports_.devices)
        if (device && device->base() == base) return device.get();
    return nullptr;
}

// On an interrupt the port's lines go low, so the target leaves reset, and the run unwinds.
void LinuxPlatform::stop_if_interrupted(device::PortDevice* device) {
    const int signal_number = pending_interrupt();
    if (signal_number == 0) return;
    if (device) device->write_data(0x00);
    throw ProgramExit{static_cast<std::uint8_t>(128 + signal_number)};
}

void LinuxPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    device::PortDevice* device = device_at(address);
    stop_if_interrupted(device);
    if (device) device->write_data(value);
}

// Nothing at an address reads as a floating bus: all ones.
std::uint8_t LinuxPlatform::port_in(std::uint16_t address) {
    device::PortDevice* device = device_at(static_cast<std::uint16_t>(address - 1));
    stop_if_interrupted(device);
    return device ? device->read_status() : 0xFF;
}

}  // namespace kelpor::host

#include "host/linux_platform.h"

#include <time.h>

#include <stdexcept>

#include "device/programmer_device.h"
#include "run/exit_codes.h"
#include "sys/interrupt.h"

namespace kelpor::host {

// The programmer behind one port, as the program is given it: each call is a port access. A
// signal before it, or one that cuts a wait of the programmer's short, lets RESET go and ends
// the run; a failure ends it with exit code 8. The one place where what a device throws becomes
// the end of the run.
class LinuxPlatform::GuardedProgrammer final : public Programmer {
    device::ProgrammerDevice& device() { return *platform_.ports_.devices[slot_]->programmer(); }

    // The call on the device, as a port access; the result of the call.
    template <typename Call>
    decltype(auto) access(Call&& call) {
        platform_.stop_if_interrupted(slot_);
        try {
            return call(device());
        } catch (const device::Interrupted& e) {
            platform_.stop_if_interrupted(slot_);
            platform_.end_on_failure(slot_, device::DeviceError(e.what()));
        } catch (const device::DeviceError& e) {
            platform_.end_on_failure(slot_, e);
        }
    }

  public:
    GuardedProgrammer(LinuxPlatform& platform, std::size_t slot)
        : platform_(platform), slot_(slot) {}

    Capabilities capabilities() override {
        return access([](Programmer& p) { return p.capabilities(); });
    }
    void raise_reset(const ProgrammingSetup& setup) override {
        access([&](Programmer& p) { p.raise_reset(setup); });
    }
    void send(const Instruction& instruction) override {
        access([&](Programmer& p) { p.send(instruction); });
    }
    void send(const CheckedWrite& write) override {
        access([&](Programmer& p) { p.send(write); });
    }
    Answer answer(std::span<std::uint8_t> page) override {
        return access([&](Programmer& p) { return p.answer(page); });
    }
    void hold(std::uint32_t microseconds) override {
        access([&](Programmer& p) { p.hold(microseconds); });
    }
    // The release after the verdict: a signal lets it through, as it lets through the write
    // that takes the lines low (port_out), and the run ends as it would have.
    void release() override {
        try {
            try {
                device().release();
            } catch (const device::Interrupted&) {
                device().let_go();
            }
        } catch (const device::DeviceError& e) {
            platform_.end_on_failure(slot_, e);
        }
    }

  private:
    LinuxPlatform& platform_;
    std::size_t slot_;
};

LinuxPlatform::LinuxPlatform(Terminal& console, PortTable& ports, std::vector<std::uint8_t> tail,
                             files::ImageFormat format)
    : console_(console), ports_(ports), tail_(std::move(tail)), files_(format) {
    for (std::size_t i = 0; i < ports_.devices.size(); ++i) {
        const std::uint16_t base = ports_.bases[i];
        if ((base != 0) != (ports_.devices[i] != nullptr))
            throw std::logic_error(name_of(i) +
                                   ": a device without its base, or a base without its device");
        if (base == 0) continue;
        if (!data_registers_.emplace(base, i).second)
            throw std::logic_error(name_of(i) + " shows the base of another port");
        status_registers_.emplace(static_cast<std::uint16_t>(base + 1), i);
        for (const device::DeviceFile& file : ports_.files[i])
            files_.refuse(file, "is a file of the simulated chip behind LPT" +
                                    std::to_string(i + 1) + ", not an image file");
        if (ports_.devices[i]->programmer())
            programmers_[i] = std::make_unique<GuardedProgrammer>(*this, i);
    }
}

LinuxPlatform::~LinuxPlatform() = default;

std::array<std::uint16_t, 4> LinuxPlatform::printer_ports() { return ports_.bases; }

std::uint64_t LinuxPlatform::clock_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);  // cannot fail for this clock
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void LinuxPlatform::tell(std::string_view line) { console_.write(std::string(line) + "\n"); }

void LinuxPlatform::after_help_screen() {
    if (!host_help_follows_)
        sys::report(
            "kelpor --help lists the options, the simulated chip (--lpt1=sim:chip.sim) and "
            "--chip");
}

namespace {

std::optional<std::size_t> found(const std::unordered_map<std::uint16_t, std::size_t>& registers,
                                 std::uint16_t address) {
    const auto it = registers.find(address);
    if (it == registers.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<std::size_t> LinuxPlatform::data_register_at(std::uint16_t address) const {
    return found(data_registers_, address);
}
std::optional<std::size_t> LinuxPlatform::status_register_at(std::uint16_t address) const {
    return found(status_registers_, address);
}

std::string LinuxPlatform::name_of(std::size_t slot) const {
    if (!ports_.names[slot].empty()) return ports_.names[slot];
    return "LPT" + std::to_string(slot + 1);
}

// So that the target leaves reset; where the device cannot, stderr says so. A programmer of
// whole instructions lets RESET go itself.
void LinuxPlatform::drive_lines_low(std::size_t slot) {
    device::Device& device = *ports_.devices[slot];
    try {
        if (device::PortDevice* lines = device.lines())
            lines->write_data(0x00);
        else
            device.programmer()->let_go();
    } catch (const device::DeviceError& e) {
        ports_.left_high = true;
        sys::report(name_of(slot) + ": the lines could not be driven low (" + e.what() +
                    "); the target may still be held in reset");
    }
}

// On an interrupt the port's lines go low, so the target leaves reset, and the run ends.
void LinuxPlatform::stop_if_interrupted(std::optional<std::size_t> slot) {
    const int signal_number = sys::pending_interrupt();
    if (signal_number == 0) return;
    if (slot) drive_lines_low(*slot);
    terminate(static_cast<std::uint8_t>(128 + signal_number));
}

// The console line is ended, as after a signal, so that the reason stands on a line of its own.
void LinuxPlatform::end_on_failure(std::size_t slot, const device::DeviceError& failure) {
    console_.write("\r\n");
    ports_.failed = true;
    sys::report(name_of(slot) + ": " + failure.what());
    drive_lines_low(slot);
    terminate(kExitNoPort);
}

// A write that takes the lines low from a level that held one high is the release that ends an
// operation: a signal lets it through, so that the run ends as it would have, its verdict and
// its exit code in agreement. Calibration's writes, with the lines already low, are not let
// through.
void LinuxPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    const std::optional<std::size_t> slot = data_register_at(address);
    if (!slot || value != 0x00 || written_[*slot] == 0x00) stop_if_interrupted(slot);
    if (!slot) return;
    written_[*slot] = value;
    device::PortDevice* lines = ports_.devices[*slot]->lines();
    if (!lines) return;  // a programmer of whole instructions has no data register
    try {
        lines->write_data(value);
    } catch (const device::DeviceError& e) {
        end_on_failure(*slot, e);
    }
}

// Nothing at an address, and no status register, reads as a floating bus: all ones.
std::uint8_t LinuxPlatform::port_in(std::uint16_t address) {
    const std::optional<std::size_t> slot = status_register_at(address);
    stop_if_interrupted(slot);
    if (!slot) return 0xFF;
    device::PortDevice* lines = ports_.devices[*slot]->lines();
    if (!lines) return 0xFF;
    try {
        return lines->read_status();
    } catch (const device::DeviceError& e) {
        end_on_failure(*slot, e);
    }
}

Programmer* LinuxPlatform::programmer(std::uint16_t base) {
    const std::optional<std::size_t> slot = data_register_at(base);
    return slot ? programmers_[*slot].get() : nullptr;
}

}  // namespace kelpor::host

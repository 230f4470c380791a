// A GPIO chip for a real kelpor process on a machine without one. Loaded with LD_PRELOAD, it
// presents /dev/gpiochip0 (gpiochip0, "pinctrl-bcm2711", 58 lines), answers the GPIO uAPI v2
// calls on it and on its line request like the kernel (tests/support/fake_gpio_chip.h), and
// wires the simulated chip to four of its lines through the cable's bits. Every other path and
// descriptor goes to the C library untouched.
//
//   KELPOR_FAKE_GPIO=DESCRIPTION    the sim device string of the chip (nothing is faked without)
//   KELPOR_FAKE_GPIO_LINES=R,S,M,I  the lines of RESET, SCK, MOSI and MISO (default 25,11,10,9)
//   KELPOR_FAKE_GPIO_FAIL=WHAT      missing (open: ENOENT), permission (open: EACCES),
//                                   busy (lines 9, 10 and 11 held by spi0), set or get (setting
//                                   or getting the line values: EIO)
//   KELPOR_FAKE_GPIO_FAIL_AFTER=N   with set or get: those calls fail once N sets and gets have
//                                   gone through, counted from the set that first drives RESET
//                                   high; "release": from the set that takes RESET low again
//                                   (interposer.h, FailureStart); unset: from the first
//   KELPOR_FAKE_GPIO_RECORD=PATH    written when the line request is closed, or else at exit:
//                                   "requested=L,... changed=L,... high=L,... released=N\n"
//                                   (the lines requested, those ever driven to another level,
//                                   those high at the end; "-" for none)
#include <linux/gpio.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cable/pinout.h"
#include "fake_gpio_chip.h"
#include "interposer.h"

namespace kelpor::test::interposer {

const char kName[] = "fake gpio";

namespace {

constexpr std::string_view kChipPath = "/dev/gpiochip0";
constexpr std::uint32_t kChipLines = 58;

// RESET, SCK, MOSI, MISO: the lines the cable is on, and the bit each stands for.
struct Wire {
    std::uint32_t line;
    std::uint8_t bit;
};

std::array<Wire, 4> wiring() {
    const auto& cable = kelpor::cable::kCable;
    std::array<Wire, 4> wires{
        {{25, cable.reset}, {11, cable.sck}, {10, cable.mosi}, {9, cable.miso}}};
    const std::string given = env("KELPOR_FAKE_GPIO_LINES");
    if (!given.empty() && std::sscanf(given.c_str(), "%u,%u,%u,%u", &wires[0].line, &wires[1].line,
                                      &wires[2].line, &wires[3].line) != 4)
        std::fprintf(stderr, "fake gpio: KELPOR_FAKE_GPIO_LINES=%s is not R,S,M,I\n",
                     given.c_str());
    return wires;
}

std::string line_list(const std::set<std::uint32_t>& lines) {
    std::string text;
    for (const std::uint32_t line : lines) text += (text.empty() ? "" : ",") + std::to_string(line);
    return text.empty() ? "-" : text;
}

// Never destroyed: it must outlive everything that runs at exit.
struct FakeChip {
    std::string description = env("KELPOR_FAKE_GPIO");
    std::string failure = env("KELPOR_FAKE_GPIO_FAIL");
    std::string record_path = env("KELPOR_FAKE_GPIO_RECORD");
    FailureStart value_failure{env("KELPOR_FAKE_GPIO_FAIL_AFTER")};
    std::array<Wire, 4> wires = wiring();
    FakeGpioChip chip{"gpiochip0", "pinctrl-bcm2711", kChipLines};
    std::unique_ptr<kelpor::device::PortDevice> target;
    std::set<int> chip_fds;
    int request_fd = -1;
    bool released = false;
    bool recorded = false;

    FakeChip() {
        if (failure == "busy")
            for (const std::uint32_t line : {9u, 10u, 11u}) chip.hold(line, "spi0");
        chip.on_set = [this](const std::vector<std::uint32_t>&) { drive_target(); };
        chip.drive = [this](std::uint32_t line) -> std::optional<bool> {
            if (line != wires[3].line || !target) return std::nullopt;
            return (target->read_status() & wires[3].bit) != 0;
        };
    }

    bool active() const { return !description.empty(); }

    // The data-register byte the output lines make, to the simulated chip.
    void drive_target() {
        if (!target) return;
        std::uint8_t data = 0;
        for (std::size_t i = 0; i < 3; ++i)
            if (chip.level(wires[i].line)) data |= wires[i].bit;
        target->write_data(data);
    }

    void record() {
        recorded = true;
        if (record_path.empty()) return;
        std::set<std::uint32_t> requested, changed, high;
        for (const std::uint32_t line : chip.requested()) {
            requested.insert(line);
            if (chip.line(line).changed) changed.insert(line);
            if ((chip.line(line).flags & GPIO_V2_LINE_FLAG_OUTPUT) && chip.level(line))
                high.insert(line);
        }
        const std::string text = "requested=" + line_list(requested) +
                                 " changed=" + line_list(changed) + " high=" + line_list(high) +
                                 " released=" + (released ? "1" : "0") + "\n";
        write_record(record_path, text);
    }

    void finish() {
        finish_target(target.get());
        target.reset();
    }

    void close_request() {
        released = true;
        record();
        chip.release();
        request_fd = -1;
        finish();
    }
};

FakeChip& fake() {
    static FakeChip* instance = new FakeChip;
    return *instance;
}

int request_lines(FakeChip& f, gpio_v2_line_request& request) {
    if (f.request_fd >= 0) return fail_with(EBUSY);
    if (const int error = f.chip.request(request)) return fail_with(error);
    f.target = open_target(f.description);
    if (!f.target) {
        f.chip.release();
        return fail_with(EIO);
    }
    f.request_fd = request.fd = memfd_with("fake-gpio-lines");
    f.released = false;
    f.drive_target();  // the outputs as requested
    return 0;
}

int chip_ioctl(FakeChip& f, unsigned long request, void* argument) {
    switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL:
            *static_cast<gpiochip_info*>(argument) = f.chip.info();
            return 0;
        case GPIO_V2_GET_LINEINFO_IOCTL:
            if (const int error = f.chip.line_info(*static_cast<gpio_v2_line_info*>(argument)))
                return fail_with(error);
            return 0;
        case GPIO_V2_GET_LINE_IOCTL:
            return request_lines(f, *static_cast<gpio_v2_line_request*>(argument));
        default:
            return fail_with(ENOTTY);
    }
}

// The level a set leaves on RESET.
bool reset_after(const FakeChip& f, const gpio_v2_line_values& values) {
    const auto& lines = f.chip.requested();
    const std::uint32_t reset = f.wires[0].line;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == reset && (values.mask >> i & 1) != 0) return (values.bits >> i & 1) != 0;
    return f.chip.level(reset);
}

int lines_ioctl(FakeChip& f, unsigned long request, void* argument) {
    auto& values = *static_cast<gpio_v2_line_values*>(argument);
    const bool set = request == GPIO_V2_LINE_SET_VALUES_IOCTL;
    const bool get = request == GPIO_V2_LINE_GET_VALUES_IOCTL;
    if (set || get) {
        const bool begun =
            f.value_failure.begun(set ? std::optional(reset_after(f, values)) : std::nullopt);
        if (begun && f.failure == (set ? "set" : "get")) return fail_with(EIO);
    }
    int error = ENOTTY;
    if (set) error = f.chip.set_values(values);
    if (get) error = f.chip.get_values(values);
    return error ? fail_with(error) : 0;
}

__attribute__((destructor)) void at_exit() {
    FakeChip& f = fake();
    if (!f.active()) return;
    if (f.request_fd >= 0 || !f.recorded) f.record();
    f.finish();
}

}  // namespace

int open_fake(const char* path) {
    FakeChip& f = fake();
    if (!f.active() || path == nullptr || path != kChipPath) return kNotOurs;
    if (f.failure == "missing") return fail_with(ENOENT);
    if (f.failure == "permission") return fail_with(EACCES);
    const int fd = memfd_with("fake-gpiochip0");
    if (fd >= 0) f.chip_fds.insert(fd);
    return fd;
}

int ioctl_fake(int fd, unsigned long request, void* argument) {
    FakeChip& f = fake();
    if (!f.active()) return kNotOurs;
    if (f.chip_fds.contains(fd)) return chip_ioctl(f, request, argument);
    if (fd == f.request_fd) return lines_ioctl(f, request, argument);
    return kNotOurs;
}

void close_fake(int fd) {
    FakeChip& f = fake();
    if (!f.active()) return;
    if (fd == f.request_fd) f.close_request();
    f.chip_fds.erase(fd);
}

}  // namespace kelpor::test::interposer

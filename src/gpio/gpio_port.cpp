#include "gpio/gpio_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "sys/posix.h"
#include "sys/report.h"

namespace kelpor::gpio {
namespace {

constexpr char kConsumer[] = "kelpor";

// The request's lines (bit i for kPins[i]) that are outputs, or the input.
constexpr std::uint64_t lines_where(bool output) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kPins.size(); ++i)
        if (kPins[i].output == output) mask |= std::uint64_t{1} << i;
    return mask;
}

constexpr std::uint64_t kOutputLines = lines_where(true);
constexpr std::uint64_t kMisoLine = lines_where(false);
static_assert(kMisoLine != 0 && (kMisoLine & (kMisoLine - 1)) == 0, "one input line: MISO");

// The output lines a data-register byte sets high.
std::uint64_t output_bits(std::uint8_t data) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kPins.size(); ++i)
        if (kPins[i].output && (data & cable::kCable.*kPins[i].bit) != 0)
            bits |= std::uint64_t{1} << i;
    return bits;
}

std::string text_of(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string line_name(std::size_t pin, std::uint32_t line) {
    return std::to_string(line) + " (" + std::string(kPins[pin].name) + ")";
}

// A descriptor of the chip's, closed on every path out: the chip's own, or a line request's
// from the moment the kernel grants it.
class ChipFd {
  public:
    ChipFd(GpioKernel& kernel, int fd) : kernel_(kernel), fd_(fd) {}
    ~ChipFd() { reset(); }
    ChipFd(const ChipFd&) = delete;
    ChipFd& operator=(const ChipFd&) = delete;
    ChipFd(ChipFd&& other) noexcept : kernel_(other.kernel_), fd_(std::exchange(other.fd_, -1)) {}
    ChipFd& operator=(ChipFd&&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) kernel_.close(std::exchange(fd_, -1));
    }

  private:
    GpioKernel& kernel_;
    int fd_;
};

bool denied(int error) { return error == EACCES || error == EPERM; }

constexpr const char* kPermissionHint =
    "users of GPIO need to be in the gpio group on Raspberry Pi OS, or given the chip by a udev "
    "rule";

std::string open_failure(int error) {
    if (error == ENOENT) return "no such GPIO chip (ls /dev/gpiochip* shows the chips there are)";
    std::string reason = "cannot open: " + sys::errno_text(error);
    if (denied(error)) reason += std::string(" (") + kPermissionHint + ")";
    return reason;
}

ChipFd open_path(GpioKernel& kernel, const std::string& path, gpiochip_info& info) {
    int fd = -1;
    if (const int error = kernel.open_chip(path, fd))
        throw device::DeviceError{open_failure(error)};
    ChipFd chip(kernel, fd);
    if (const int error = kernel.chip_info(chip.get(), info))
        throw device::DeviceError{"not a GPIO chip: " + sys::errno_text(error)};
    return chip;
}

// The chip with that label, of those this user can open.
ChipFd open_labelled(GpioKernel& kernel, const std::string& label, gpiochip_info& info,
                     std::string& path) {
    bool refused = false;
    for (const std::string& candidate : kernel.chip_paths()) {
        int fd = -1;
        if (const int error = kernel.open_chip(candidate, fd)) {
            refused = refused || denied(error);
            continue;
        }
        ChipFd chip(kernel, fd);
        if (kernel.chip_info(chip.get(), info) == 0 &&
            text_of(info.label, sizeof info.label) == label) {
            path = candidate;
            return chip;
        }
    }
    const std::string none = "no GPIO chip labelled \"" + label + "\"";
    if (refused)
        throw device::DeviceError{none + " among those this user can open (" + kPermissionHint +
                                  ")"};
    throw device::DeviceError{none + " (gpiodetect lists the chips and their labels)"};
}

// Who holds which of the lines, from their line information, and what to do about it: "GPIO
// lines 11 (SCK) and 9 (MISO) are in use by spi0: turn SPI off or pick other lines"; empty
// when none is held.
std::string busy_lines(GpioKernel& kernel, int chip, const GpioOptions& options) {
    struct Holder {
        std::string consumer;
        std::vector<std::string> lines;
    };
    std::vector<Holder> holders;
    for (std::size_t pin = 0; pin < kPins.size(); ++pin) {
        gpio_v2_line_info info{};
        info.offset = options.lines[pin];
        if (kernel.line_info(chip, info) != 0 || (info.flags & GPIO_V2_LINE_FLAG_USED) == 0)
            continue;
        std::string consumer = text_of(info.consumer, sizeof info.consumer);
        auto holder = std::find_if(holders.begin(), holders.end(),
                                   [&](const Holder& h) { return h.consumer == consumer; });
        if (holder == holders.end()) holder = holders.insert(holders.end(), {consumer, {}});
        holder->lines.push_back(line_name(pin, options.lines[pin]));
    }
    std::string text;
    std::size_t held = 0;
    bool spi = false;
    for (const Holder& holder : holders) {
        const std::size_t n = holder.lines.size();
        std::string lines;
        for (std::size_t i = 0; i < n; ++i)
            lines += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + holder.lines[i];
        text += std::string(text.empty() ? "GPIO line" : "; line") + (n > 1 ? "s " : " ") + lines +
                (n > 1 ? " are" : " is") + " in use by " +
                (holder.consumer.empty() ? "an unnamed consumer" : holder.consumer);
        held += n;
        spi = spi || holder.consumer.find("spi") != std::string::npos;
    }
    if (text.empty()) return text;
    if (spi) return text + ": turn SPI off or pick other lines";
    return text + (held > 1 ? ": free them or pick other lines" : ": free it or pick another line");
}

ChipFd request_lines(GpioKernel& kernel, int chip, const GpioOptions& options) {
    gpio_v2_line_request request{};  // the kernel refuses non-zero padding and unused attributes
    for (std::size_t pin = 0; pin < kPins.size(); ++pin) request.offsets[pin] = options.lines[pin];
    request.num_lines = kPins.size();
    std::memcpy(request.consumer, kConsumer, sizeof kConsumer);
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    request.config.num_attrs = 2;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[0].attr.values = 0;  // the outputs start low
    request.config.attrs[0].mask = kOutputLines;
    request.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    request.config.attrs[1].attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
    request.config.attrs[1].mask = kMisoLine;
    const int error = kernel.request_lines(chip, request);
    if (error == 0) return ChipFd(kernel, request.fd);
    if (error == EBUSY)
        if (std::string busy = busy_lines(kernel, chip, options); !busy.empty())
            throw device::DeviceError{busy};
    throw device::DeviceError{"cannot request the lines: " + sys::errno_text(error)};
}

class GpioPort final : public device::PortDevice {
  public:
    GpioPort(GpioKernel& kernel, std::string chip, ChipFd lines)
        : kernel_(kernel), chip_(std::move(chip)), lines_(std::move(lines)) {}
    ~GpioPort() override { finish(); }
    GpioPort(const GpioPort&) = delete;
    GpioPort& operator=(const GpioPort&) = delete;

    void write_data(std::uint8_t value) override {
        if (lines_.get() < 0) return;
        const std::uint64_t wanted = output_bits(value);
        const std::uint64_t changed = failed_ ? kOutputLines : wanted ^ driven_;
        if (changed == 0) return;
        gpio_v2_line_values values{wanted & changed, changed};
        if (const int error = kernel_.set_values(lines_.get(), values))
            fail("setting the lines", error);
        driven_ = wanted;
        failed_ = false;
    }

    // MISO in its bit; the other status bits are not wired and read as ones.
    std::uint8_t read_status() override {
        if (lines_.get() < 0) return 0xFF;
        gpio_v2_line_values values{0, kMisoLine};
        if (const int error = kernel_.get_values(lines_.get(), values)) fail("reading MISO", error);
        return (values.bits & kMisoLine) != 0 ? 0xFF
                                              : static_cast<std::uint8_t>(~cable::kCable.miso);
    }

    // Outputs that may be high are driven low before the lines are given back. A failure
    // here is reported only when the run has not reported one already.
    void finish() override {
        if (lines_.get() < 0) return;
        if (driven_ != 0 || failed_) {
            gpio_v2_line_values low{0, kOutputLines};
            if (const int error = kernel_.set_values(lines_.get(), low); error != 0 && !failed_)
                sys::report(chip_ + ": driving the lines low failed: " + sys::errno_text(error));
        }
        lines_.reset();
    }

  private:
    // After a failure the levels are not known: the next write sets every output.
    [[noreturn]] void fail(const char* what, int error) {
        failed_ = true;
        throw device::DeviceError{std::string(what) + " failed: " + sys::errno_text(error)};
    }

    GpioKernel& kernel_;
    std::string chip_;
    ChipFd lines_;
    std::uint64_t driven_ = 0;  // the outputs as last set: low from the request
    bool failed_ = false;       // the last access failed (and the run that made it says so)
};

}  // namespace

std::unique_ptr<device::PortDevice> open_gpio_port(GpioKernel& kernel, const GpioOptions& options) {
    gpiochip_info info{};
    std::string path = options.chip;
    ChipFd chip = options.chip.starts_with('/') ? open_path(kernel, path, info)
                                                : open_labelled(kernel, options.chip, info, path);
    for (std::size_t pin = 0; pin < kPins.size(); ++pin)
        if (options.lines[pin] >= info.lines)
            throw device::DeviceError{
                "GPIO line " + line_name(pin, options.lines[pin]) + " is beyond the chip's " +
                std::to_string(info.lines) + " lines" +
                (info.lines > 0 ? " (0 to " + std::to_string(info.lines - 1) + ")" : "") +
                ": pick another with " + std::string(kPins[pin].option) + "=L"};
    ChipFd lines = request_lines(kernel, chip.get(), options);
    return std::make_unique<GpioPort>(kernel, path, std::move(lines));
}

std::unique_ptr<device::PortDevice> open_gpio_device(const std::string& description) {
    return open_gpio_port(linux_gpio_kernel(), parse_gpio_description(description));
}

}  // namespace kelpor::gpio

#include "ppdev/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "sys/posix.h"
#include "sys/report.h"
#include "text/number.h"

namespace kelpor::ppdev {
namespace {

// "parport0" for "/dev/parport0".
std::string port_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The kernel's folder of records for the port /dev/parportN: /proc/sys/dev/parport/parportN.
std::string kernel_record(const std::string& path, const char* record = "") {
    return "/proc/sys/dev/parport/" + port_name(path) + record;
}

std::string open_failure(int error, const std::string& path) {
    std::string reason = "cannot open: " + sys::errno_text(error);
    if (error == EACCES || error == EPERM)
        reason += " (users of printer ports need to be in the lp group)";
    // The node is there but no port driver answers behind it.
    if (error == ENXIO || error == ENODEV)
        reason += " (modprobe parport_pc ppdev loads the drivers)";
    if (error == ENOENT && kernel_has_port(path))
        reason += " (the kernel has " + port_name(path) + " but not ppdev, which makes " + path +
                  ": sudo modprobe ppdev)";
    return reason;
}

// The first number of "888\t1912\n": the base; the high base after the tab is of no use here.
std::optional<std::uint16_t> parse_base_addr(std::string_view record) {
    const auto value = text::leading_number(record);
    if (!value || *value == 0 || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// What the kernel records for the port /dev/parportN, read from
// /proc/sys/dev/parport/parportN/base-addr.
std::optional<std::uint16_t> kernel_base(const std::string& path) {
    if (!port_name(path).starts_with("parport")) return std::nullopt;
    const std::string record = kernel_record(path, "/base-addr");
    const sys::Fd fd(::open(record.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buffer[64];
    const auto size = sys::read_fully(fd.get(), buffer, sizeof buffer);
    if (!size) return std::nullopt;
    return parse_base_addr(std::string_view(buffer, *size));
}

class PpdevPort final : public device::PortDevice {
  public:
    PpdevPort(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~PpdevPort() override { finish(); }
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void write_data(std::uint8_t value) override {
        if (fd_ < 0) return;
        unsigned char byte = value;
        if (::ioctl(fd_, PPWDATA, &byte) != 0) fail("writing the data register");
    }

    // A released port reads as a port that is not there: all ones.
    std::uint8_t read_status() override {
        unsigned char byte = 0xFF;
        if (fd_ < 0) return byte;
        if (::ioctl(fd_, PPRSTATUS, &byte) != 0) fail("reading the status register");
        return byte;
    }

    // Closing gives the port back as well, so a release that fails is only reported.
    void finish() override {
        if (fd_ < 0) return;
        if (::ioctl(fd_, PPRELEASE) != 0)
            sys::report(path_ + ": releasing the port failed: " + sys::errno_text(errno));
        ::close(fd_);
        fd_ = -1;
    }

  private:
    [[noreturn]] static void fail(const char* what) {
        const int error = errno;
        throw device::DeviceError{std::string(what) + " failed: " + sys::errno_text(error)};
    }

    std::string path_;
    int fd_;
};

// What can drive the programming lines bit by bit.
constexpr std::string_view kWhatCan =
    "a PC printer port (/dev/parportN, on the mainboard or a PCI or PCIe card), GPIO lines "
    "(gpio:CHIP) or a simulated chip (sim) can";

// Devices that are taken for printer ports and are none: what they are, and what can do it.
struct NotAPort {
    std::string_view prefix;
    std::string_view what;
    std::string_view can = kWhatCan;
};
constexpr NotAPort kNotPorts[] = {
    {"/dev/usb/lp", "a USB printer cable"},
    {"/dev/usblp", "a USB printer cable"},
    {"/dev/lp", "the lp printer driver's node", "ppdev's /dev/parportN of the same port can"},
    {"/dev/ttyUSB", "a USB serial port"},
    {"/dev/ttyACM", "a USB serial port"},
    {"/dev/ttyS", "a serial port"},
};

// Such a device cannot set data lines one by one, nor read a status line back.
std::string not_a_port(std::string_view what, std::string_view can = kWhatCan) {
    return std::string(what) + ", not a printer port: it cannot drive the programming lines " +
           "bit by bit; " + std::string(can);
}

// Why the driver refused PPEXCL or PPCLAIM with `error`. While another program holds the port
// exclusively, or any other driver has it (lp), ppdev cannot register an exclusive user: it
// answers ENXIO, as it does for a node with no port behind it, which the kernel's record tells
// apart. EBUSY is taken the same way.
std::string claim_failure(const char* what, int error, const std::string& path, bool recorded) {
    if (error == ENOTTY) return not_a_port("a device that takes no printer-port requests");
    if ((error == ENXIO && recorded) || error == EBUSY) {
        if (::access(kernel_record(path, "/devices/lp").c_str(), F_OK) == 0)
            return "in use by the printer driver lp (sudo rmmod lp frees the port)";
        return "in use by another program";
    }
    std::string reason = std::string(what) + ": " + sys::errno_text(error);
    if (error == ENXIO)
        reason += " (the kernel has no " + port_name(path) + ": sudo modprobe parport_pc)";
    return reason;
}

}  // namespace

std::optional<std::uint16_t> recorded_base(const std::string& path) { return kernel_base(path); }

bool kernel_has_port(const std::string& path) {
    return port_name(path).starts_with("parport") &&
           ::access(kernel_record(path).c_str(), F_OK) == 0;
}

std::unique_ptr<device::PortDevice> open_ppdev_port(const std::string& path) {
    if (path.starts_with("/dev/gpiochip"))
        throw device::DeviceError{"a GPIO chip, not a printer port: gpio:" + path +
                                  " puts its lines there"};
    for (const NotAPort& other : kNotPorts)
        if (path.starts_with(other.prefix))
            throw device::DeviceError{not_a_port(other.what, other.can)};
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw device::DeviceError{open_failure(errno, path)};
    const bool recorded = kernel_base(path).has_value();
    const auto refuse = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        throw device::DeviceError{claim_failure(what, error, path, recorded)};
    };
    // Exclusive use keeps other programs and drivers off the port for the whole run.
    if (::ioctl(fd, PPEXCL) != 0) refuse("cannot get exclusive use");
    if (::ioctl(fd, PPCLAIM) != 0) refuse("cannot claim the port");
    return std::make_unique<PpdevPort>(path, fd);
}

}  // namespace kelpor::ppdev

// A printer port for a real kelpor process on a machine without one, and for QEMU's parallel
// port backend (the guest test). Loaded with LD_PRELOAD, it presents /dev/parport0 and the
// kernel's record of its base, answers the ppdev calls on it and puts the simulated chip behind
// the port's registers. Every other path and descriptor goes to the C library untouched.
//
//   KELPOR_FAKE_PPDEV=DESCRIPTION   the sim device string of the chip (nothing is faked without)
//   KELPOR_FAKE_PPDEV_BASE=HEX      the base the kernel records (default 3BC)
//   KELPOR_FAKE_PPDEV_FAIL=WHAT     permission (open: EACCES), nodriver (open: ENXIO),
//                                   claim (PPCLAIM: EBUSY), exclusive (PPEXCL: ENXIO),
//                                   io (PPWDATA, PPRSTATUS: EIO), nobase (no base-addr record),
//                                   held (PPCLAIM: ENXIO, the real driver's answer while another
//                                   program holds the port), exclusive-busy (PPEXCL: EBUSY),
//                                   nonode (the kernel has parport0 but no ppdev: no node)
//   KELPOR_FAKE_PPDEV_FAIL_AFTER=N  with io: the register accesses fail once N have gone
//                                   through, counted from the write that first drives RESET
//                                   high; "release": from the write that takes RESET low again
//                                   (interposer.h, FailureStart); unset: from the first
//   KELPOR_FAKE_PPDEV_SIGNAL=N      the process sends itself signal N once, during the register
//                                   access that KELPOR_FAKE_PPDEV_SIGNAL_AT names (N or release,
//                                   as FAIL_AFTER; unset: the first)
//   KELPOR_FAKE_PPDEV_RECORD=PATH   written at release, close and exit (port_record.h):
//                                   "data=XX released=N\n", XX the data register last written
//
// Like the real driver it refuses register access while the port is not claimed, and PPEXCL
// once it is. The data and control registers read back what was last written, as on a plain
// (SPP) port: the data latch whatever the direction, the control register's four lines.
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cable/pinout.h"
#include "interposer.h"
#include "port_record.h"

namespace kelpor::test::interposer {

const char kName[] = "fake ppdev";

namespace {

constexpr std::string_view kDevicePath = "/dev/parport0";
constexpr std::string_view kRecordDir = "/proc/sys/dev/parport/parport0";
constexpr std::string_view kRecordPath = "/proc/sys/dev/parport/parport0/base-addr";

// As the kernel writes it: the base and the high base (base + 400h), in decimal.
std::string base_record() {
    const std::string given = env("KELPOR_FAKE_PPDEV_BASE");
    const unsigned long base = given.empty() ? 0x3BC : std::strtoul(given.c_str(), nullptr, 16);
    return std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n";
}

// Never destroyed: it must outlive everything that runs at exit.
struct FakePort {
    std::string description = env("KELPOR_FAKE_PPDEV");
    std::string failure = env("KELPOR_FAKE_PPDEV_FAIL");
    std::string record_path = env("KELPOR_FAKE_PPDEV_RECORD");
    FailureStart io_failure{env("KELPOR_FAKE_PPDEV_FAIL_AFTER")};
    int signal = std::atoi(env("KELPOR_FAKE_PPDEV_SIGNAL").c_str());  // 0: none
    FailureStart signal_start{env("KELPOR_FAKE_PPDEV_SIGNAL_AT")};
    std::unique_ptr<device::PortDevice> chip;
    int fd = -1;
    bool claimed = false;
    bool released = false;
    int last_data = -1;
    unsigned char control = 0;

    bool active() const { return !description.empty(); }

    void record() const {
        if (!record_path.empty()) write_record(record_path, port_record_line(last_data, released));
    }

    // Told of every register access, as FailureStart is: the signal comes once, in the access
    // it names, which then goes through.
    void signal_if_due(std::optional<bool> reset) {
        if (signal != 0 && signal_start.begun(reset)) ::raise(std::exchange(signal, 0));
    }

    void finish_chip() {
        finish_target(chip.get());
        record();
    }
};

FakePort& port() {
    static FakePort* instance = new FakePort;
    return *instance;
}

int port_ioctl(FakePort& p, unsigned long request, void* argument) {
    const bool io_fails = p.failure == "io";
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
        case PPEXCL:
            if (p.claimed) return fail_with(EINVAL);
            if (p.failure == "exclusive") return fail_with(ENXIO);
            if (p.failure == "exclusive-busy") return fail_with(EBUSY);
            return 0;
        case PPCLAIM:
            if (p.failure == "claim") return fail_with(EBUSY);
            if (p.failure == "held") return fail_with(ENXIO);
            p.claimed = true;
            return 0;
        case PPRELEASE:
            if (!p.claimed) return fail_with(EINVAL);
            p.claimed = false;
            p.released = true;
            p.record();
            return 0;
        case PPWDATA:
            if (!p.claimed) return fail_with(EINVAL);
            p.signal_if_due((*byte & cable::kCable.reset) != 0);
            if (io_fails && p.io_failure.begun((*byte & cable::kCable.reset) != 0))
                return fail_with(EIO);
            p.last_data = *byte;
            p.chip->write_data(*byte);
            return 0;
        case PPRSTATUS:
            if (!p.claimed) return fail_with(EINVAL);
            p.signal_if_due(std::nullopt);
            if (io_fails && p.io_failure.begun(std::nullopt)) return fail_with(EIO);
            *byte = p.chip->read_status();
            return 0;
        case PPRDATA:
            if (!p.claimed) return fail_with(EINVAL);
            *byte = static_cast<unsigned char>(p.last_data < 0 ? 0 : p.last_data);
            return 0;
        case PPWCONTROL:
            if (!p.claimed) return fail_with(EINVAL);
            p.control = *byte & 0x0F;
            return 0;
        case PPRCONTROL:
            if (!p.claimed) return fail_with(EINVAL);
            *byte = p.control;
            return 0;
        case PPDATADIR:
            return p.claimed ? 0 : fail_with(EINVAL);
        default:
            return fail_with(ENOTTY);
    }
}

__attribute__((destructor)) void at_exit() {
    FakePort& p = port();
    if (p.active() && p.fd >= 0) p.finish_chip();
}

}  // namespace

int open_fake(const char* path) {
    FakePort& p = port();
    if (!p.active() || path == nullptr) return kNotOurs;
    if (path == kRecordPath) {
        if (p.failure == "nobase") return fail_with(ENOENT);
        return memfd_with("fake-base-addr", base_record());
    }
    if (path != kDevicePath) return kNotOurs;
    if (p.failure == "nonode") return fail_with(ENOENT);
    if (p.failure == "permission") return fail_with(EACCES);
    if (p.failure == "nodriver") return fail_with(ENXIO);
    if (p.fd >= 0) return fail_with(EBUSY);
    p.chip = open_target(p.description);
    if (!p.chip) return fail_with(EIO);
    p.fd = memfd_with("fake-parport0");
    p.claimed = p.released = false;
    return p.fd;
}

int ioctl_fake(int fd, unsigned long request, void* argument) {
    FakePort& p = port();
    if (!p.active() || fd != p.fd) return kNotOurs;
    return port_ioctl(p, request, argument);
}

void close_fake(int fd) {
    FakePort& p = port();
    if (!p.active() || fd != p.fd) return;
    p.fd = -1;
    p.finish_chip();
}

}  // namespace kelpor::test::interposer

extern "C" __attribute__((visibility("default"))) int access(const char* path, int mode) noexcept {
    using namespace kelpor::test::interposer;
    if (port().active()) {
        const bool no_node = port().failure == "nonode";
        if (path == kDevicePath) return no_node ? fail_with(ENOENT) : 0;
        if (path == kRecordDir && no_node) return 0;
    }
    static auto* function = next<int(const char*, int)>("access");
    return function(path, mode);
}

// A printer port for a real kelpor process on a machine without one. Loaded with LD_PRELOAD, it
// presents /dev/parport0 and the kernel's record of its base, answers the ppdev calls on it and
// puts the simulated chip behind the port's registers. Every other path and descriptor goes to
// the C library untouched.
//
//   KELPOR_FAKE_PPDEV=DESCRIPTION   the sim device string of the chip (nothing is faked without)
//   KELPOR_FAKE_PPDEV_FAIL=WHAT     permission (open: EACCES), claim (PPCLAIM: EBUSY),
//                                   exclusive (PPEXCL: ENXIO), io (PPWDATA, PPRSTATUS: EIO),
//                                   nobase (no base-addr record)
//   KELPOR_FAKE_PPDEV_RECORD=PATH   written at release, close and exit (port_record.h):
//                                   "data=XX released=N\n", XX the data register last written
//
// Like the real driver it refuses register access while the port is not claimed, and PPEXCL
// once it is.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "port_record.h"
#include "sim/sim_device.h"

namespace {

constexpr std::string_view kDevicePath = "/dev/parport0";
constexpr std::string_view kRecordPath = "/proc/sys/dev/parport/parport0/base-addr";
constexpr std::string_view kBaseRecord = "956\t1980\n";  // 0x3BC
constexpr std::uint16_t kBase = 0x3BC;

template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

int real_open(const char* path, int flags, mode_t mode) {
    static auto* function = next<int(const char*, int, ...)>("open");
    return function(path, flags, mode);
}

int real_close(int fd) {
    static auto* function = next<int(int)>("close");
    return function(fd);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Never destroyed: it must outlive everything that runs at exit.
struct FakePort {
    std::string description = env("KELPOR_FAKE_PPDEV");
    std::string failure = env("KELPOR_FAKE_PPDEV_FAIL");
    std::string record_path = env("KELPOR_FAKE_PPDEV_RECORD");
    std::unique_ptr<kelpor::device::PortDevice> chip;
    int fd = -1;
    bool claimed = false;
    bool released = false;
    int last_data = -1;

    bool active() const { return !description.empty(); }

    void record() const {
        if (record_path.empty()) return;
        const std::string text = kelpor::test::port_record_line(last_data, released);
        const int out =
            real_open(record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return;
        if (::write(out, text.data(), text.size()) < 0) std::perror("fake ppdev record");
        real_close(out);
    }

    void finish_chip() {
        try {
            if (chip) chip->finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fake ppdev: %s\n", e.what());
        }
        record();
    }
};

FakePort& port() {
    static FakePort* instance = new FakePort;
    return *instance;
}

int fail_with(int error) {
    errno = error;
    return -1;
}

int memfd_with(const char* name, std::string_view content) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        real_close(fd);
        return fail_with(EIO);
    }
    return fd;
}

// open_fake's answer for a path it does not present.
constexpr int kNotOurs = -2;

int open_fake(const char* path) {
    FakePort& p = port();
    if (!p.active() || path == nullptr) return kNotOurs;
    if (path == kRecordPath) {
        if (p.failure == "nobase") return fail_with(ENOENT);
        return memfd_with("fake-base-addr", kBaseRecord);
    }
    if (path != kDevicePath) return kNotOurs;
    if (p.failure == "permission") return fail_with(EACCES);
    if (p.fd >= 0) return fail_with(EBUSY);
    try {
        p.chip = kelpor::sim::open_sim_device(p.description, kBase);
    } catch (const kelpor::device::DeviceError& e) {
        std::fprintf(stderr, "fake ppdev: %s\n", e.what());
        return fail_with(EIO);
    }
    p.fd = memfd_with("fake-parport0", "");
    p.claimed = p.released = false;
    return p.fd;
}

int fake_ioctl(FakePort& p, unsigned long request, void* argument) {
    const bool io_fails = p.failure == "io";
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
        case PPEXCL:
            if (p.claimed) return fail_with(EINVAL);
            if (p.failure == "exclusive") return fail_with(ENXIO);
            return 0;
        case PPCLAIM:
            if (p.failure == "claim") return fail_with(EBUSY);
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
            if (io_fails) return fail_with(EIO);
            p.last_data = *byte;
            p.chip->write_data(*byte);
            return 0;
        case PPRSTATUS:
            if (!p.claimed) return fail_with(EINVAL);
            if (io_fails) return fail_with(EIO);
            *byte = p.chip->read_status();
            return 0;
        default:
            return fail_with(ENOTTY);
    }
}

using OpenFunction = int(const char*, int, ...);

int open_any(OpenFunction* real, const char* path, int flags, va_list modes) {
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = has_mode ? va_arg(modes, mode_t) : 0;
    if (const int fd = open_fake(path); fd != kNotOurs) return fd;
    return real(path, flags, mode);
}

__attribute__((destructor)) void at_exit() {
    FakePort& p = port();
    if (p.active() && p.fd >= 0) p.finish_chip();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    static auto* real = next<OpenFunction>("open");
    const int fd = open_any(real, path, flags, modes);
    va_end(modes);
    return fd;
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    static auto* real = next<OpenFunction>("open64");
    const int fd = open_any(real, path, flags, modes);
    va_end(modes);
    return fd;
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    return open(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}

__attribute__((visibility("default"))) int access(const char* path, int mode) noexcept {
    if (port().active() && path == kDevicePath) return 0;
    static auto* function = next<int(const char*, int)>("access");
    return function(path, mode);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    FakePort& p = port();
    if (p.active() && fd >= 0 && fd == p.fd) return fake_ioctl(p, request, argument);
    static auto* function = next<int(int, unsigned long, ...)>("ioctl");
    return function(fd, request, argument);
}

__attribute__((visibility("default"))) int close(int fd) {
    FakePort& p = port();
    if (p.active() && fd >= 0 && fd == p.fd) {
        p.fd = -1;
        p.finish_chip();
    }
    return real_close(fd);
}

}  // extern "C"

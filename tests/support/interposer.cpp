// The interception the device-file stand-ins share (interposer.h): the exported open family,
// ioctl and close, each asking the stand-in's hook first, and the helpers behind the hooks.
// With fortified headers open would be an inline wrapper that cannot be defined here.
#undef _FORTIFY_SOURCE

#include "interposer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "sim/phase_meter.h"
#include "sim/sim_device.h"

namespace kelpor::test::interposer {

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

int fail_with(int error) {
    errno = error;
    return -1;
}

int memfd_with(const char* name, std::string_view content) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || content.empty()) return fd;
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        real_close(fd);
        return fail_with(EIO);
    }
    return fd;
}

void write_record(const std::string& path, std::string_view text) {
    const int out = real_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return;
    if (::write(out, text.data(), text.size()) < 0)
        std::perror((std::string(kName) + " record").c_str());
    real_close(out);
}

namespace {

// The phases of one kind a chip saw.
struct PhaseSum {
    const char* name;
    std::uint64_t count = 0, least = UINT64_MAX, total = 0, most = 0;
};

struct PhaseSums {
    std::string path = env("KELPOR_FAKE_PHASES");
    PhaseSum kinds[3] = {{"send_high"}, {"receive_high"}, {"low"}};
    sim::PhaseMeter meter{[this](const sim::SckPhase& p) { add(p); }};

    void add(const sim::SckPhase& p) {
        if (p.kind == sim::SckPhase::Kind::settle || p.ended_by_reset) return;
        PhaseSum& sum = kinds[p.kind == sim::SckPhase::Kind::send_high      ? 0
                              : p.kind == sim::SckPhase::Kind::receive_high ? 1
                                                                            : 2];
        ++sum.count;
        sum.least = std::min(sum.least, p.ns);
        sum.total += p.ns;
        sum.most = std::max(sum.most, p.ns);
    }
    void write() const {
        std::string text;
        for (const PhaseSum& k : kinds)
            text += std::string(k.name) + " " + std::to_string(k.count) + " " +
                    std::to_string(k.count ? k.least : 0) + " " +
                    std::to_string(k.count ? k.total / k.count : 0) + " " + std::to_string(k.most) +
                    "\n";
        write_record(path, text);
    }
};

// Never destroyed: the chip it observes is put away at exit.
PhaseSums& phase_sums() {
    static PhaseSums* sums = new PhaseSums;
    return *sums;
}

}  // namespace

std::unique_ptr<device::PortDevice> open_target(const std::string& description) {
    try {
        auto chip = std::make_unique<sim::SimDevice>(sim::parse_sim_description(description));
        if (!phase_sums().path.empty()) chip->subscribe(phase_sums().meter);
        return chip;
    } catch (const std::runtime_error& e) {  // a device error, or a malformed description
        std::fprintf(stderr, "%s: %s\n", kName, e.what());
        return nullptr;
    }
}

void finish_target(device::PortDevice* target) {
    try {
        if (target) target->finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kName, e.what());
    }
    if (target && !phase_sums().path.empty()) phase_sums().write();
}

FailureStart::FailureStart(const std::string& after) {
    if (after.empty()) {
        begun_ = true;
    } else if (after == "release") {
        at_release_ = true;
    } else {
        char* end = nullptr;
        passes_ = std::strtoul(after.c_str(), &end, 10);
        if (*end != '\0')
            std::fprintf(stderr, "%s: FAIL_AFTER=%s is not N or release\n", kName, after.c_str());
    }
}

bool FailureStart::begun(std::optional<bool> reset) {
    if (begun_) return true;
    const bool was_high = reset_was_high_;
    reset_was_high_ = reset_was_high_ || reset.value_or(false);
    if (at_release_)
        begun_ = was_high && reset.has_value() && !*reset;
    else if (reset_was_high_ && passes_-- == 0)
        begun_ = true;
    return begun_;
}

namespace {

using OpenFunction = int(const char*, int, ...);

int open_any(OpenFunction* real, const char* path, int flags, va_list modes) {
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = has_mode ? va_arg(modes, mode_t) : 0;
    if (const int fd = open_fake(path); fd != kNotOurs) return fd;
    return real(path, flags, mode);
}

}  // namespace
}  // namespace kelpor::test::interposer

using namespace kelpor::test::interposer;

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

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd >= 0)
        if (const int result = ioctl_fake(fd, request, argument); result != kNotOurs) return result;
    static auto* function = next<int(int, unsigned long, ...)>("ioctl");
    return function(fd, request, argument);
}

__attribute__((visibility("default"))) int close(int fd) {
    if (fd >= 0) close_fake(fd);
    return real_close(fd);
}

}  // extern "C"

// What the LD_PRELOAD stand-ins for a device file (gpio_interposer.cpp, ppdev_interposer.cpp)
// share. interposer.cpp exports open, open64, __open_2, __open64_2, ioctl and close; each lets
// the stand-in's hooks below look at the call first, and passes it on to the C library when
// they answer kNotOurs. A stand-in defines the hooks and kName, and keeps its own state.
// Nothing but the C library's names is exported (hidden visibility, -Wl,--exclude-libs,ALL).
#pragma once

#include <dlfcn.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/port_device.h"

namespace kelpor::test::interposer {

// A hook's answer for a path or descriptor the stand-in does not present.
inline constexpr int kNotOurs = -2;

// Defined by the stand-in.
extern const char kName[];        // "fake gpio": what its notes on stderr begin with
int open_fake(const char* path);  // a descriptor, -1 with errno set, or kNotOurs
int ioctl_fake(int fd, unsigned long request, void* argument);  // 0, -1 with errno, kNotOurs
void close_fake(int fd);  // told of every close of a descriptor, before the C library's

// The definition of `name` after this library's: the C library's own.
template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

int real_open(const char* path, int flags, mode_t mode);
int real_close(int fd);

// The variable's value; empty when it is not set.
std::string env(const char* name);

// -1 with errno set to `error`.
int fail_with(int error);

// A new descriptor of a file in memory holding `content`, read from its start.
int memfd_with(const char* name, std::string_view content = {});

// Writes `text` to the file at `path` (created or emptied); a failed write is noted on stderr.
void write_record(const std::string& path, std::string_view text);

// The simulated chip the sim device string describes; nullptr (its error noted on
// stderr) when it cannot be opened. With KELPOR_FAKE_PHASES=PATH the SCK phases it sees are
// summed up by kind (sim/phase_meter.h: send_high, receive_high, low; the settle and the release
// left out), and finish_target writes one line a kind to PATH:
// "KIND COUNT MIN_NS MEAN_NS MAX_NS", for the benchmark.
std::unique_ptr<device::PortDevice> open_target(const std::string& description);

// The target's finish(), its error noted on stderr.
void finish_target(device::PortDevice* target);

// When a stand-in's failure begins, from its KELPOR_FAKE_..._FAIL_AFTER variable: unset, at
// the first access; "N", once N accesses have gone through, counted from the first that drives
// RESET high (that one included); "release", at the write that takes RESET low again.
class FailureStart {
  public:
    explicit FailureStart(const std::string& after);
    // Told of every access in turn, a write with the level it gives RESET, a read with nullopt;
    // true once the failure has begun, from this access on.
    bool begun(std::optional<bool> reset);

  private:
    bool begun_ = false;
    bool at_release_ = false;
    bool reset_was_high_ = false;
    unsigned long passes_ = 0;  // accesses that go through once RESET was high
};

}  // namespace kelpor::test::interposer

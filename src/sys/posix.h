// Small POSIX helpers that the host and the devices share: whole reads and writes that ride
// over interrupted calls, the text of an errno, the directory of a path and a file descriptor
// that closes itself. Where a path leads is sys/place.h's; a file that replaces another,
// sys/replacement_file.h's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace kelpor::sys {

std::string errno_text(int error);

// Up to count bytes, fewer only at end of file; nullopt on an error (errno tells which).
std::optional<std::size_t> read_fully(int fd, void* buffer, std::size_t count);

// All count bytes, or as many as went out before an error (errno tells which). An interrupted
// write is tried again. While `give_up` (when given) says so, only what fd takes without
// waiting goes out, and the rest is dropped (errno EINTR): a write to a pipe whose reader
// stopped reading must not outlast the signal that ends the run.
std::size_t write_fully(int fd, const void* data, std::size_t count, bool (*give_up)() = nullptr);

// "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

// Owns a file descriptor: closed on every path out.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

  private:
    int fd_;
};

}  // namespace kelpor::sys

#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "host/port_device.h"

namespace kelpor::sim {
namespace {

std::string os_reason(int error) { return std::strerror(error); }

// Closes on every path out; the result of close() matters only for a file just written.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// errno is read first, before anything can change it.
[[noreturn]] void save_failed(const char* step, const std::string& path) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(),
                            "cannot save the chip file " + path + ": " + step);
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::vector<std::uint8_t> encode_state(const ChipMemory& memory) {
    std::vector<std::uint8_t> bytes(kStateHeader.begin(), kStateHeader.end());
    bytes.reserve(kStateFileSize);
    bytes.insert(bytes.end(), memory.code.begin(), memory.code.end());
    bytes.insert(bytes.end(), memory.data.begin(), memory.data.end());
    bytes.push_back(memory.lock);
    return bytes;
}

std::optional<ChipMemory> decode_state(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kStateFileSize ||
        !std::equal(kStateHeader.begin(), kStateHeader.end(), bytes.begin()))
        return std::nullopt;
    ChipMemory memory;
    auto at = bytes.begin() + static_cast<std::ptrdiff_t>(kStateHeader.size());
    std::copy_n(at, kCodeSize, memory.code.begin());
    at += static_cast<std::ptrdiff_t>(kCodeSize);
    std::copy_n(at, kDataSize, memory.data.begin());
    at += static_cast<std::ptrdiff_t>(kDataSize);
    memory.lock = *at;
    return memory;
}

ChipMemory load_state_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ChipMemory::blank();
        throw host::DeviceError{"cannot open the chip file " + path + ": " + os_reason(errno)};
    }
    // One byte more than a state file holds, to tell a longer file from a state file.
    std::vector<std::uint8_t> bytes(kStateFileSize + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw host::DeviceError{"cannot read the chip file " + path + ": " + os_reason(errno)};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    auto memory = decode_state(bytes);
    if (!memory)
        throw host::DeviceError{"the chip file " + path + " is not a simulated chip (" +
                                std::to_string(kStateFileSize) + " bytes starting \"" +
                                std::string(kStateHeader) + "\")"};
    return *memory;
}

void save_state_file(const std::string& path, const ChipMemory& memory) {
    const std::string fresh = path + ".new";
    {
        Fd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) save_failed("creating the new file beside it", path);
        try {
            const std::vector<std::uint8_t> bytes = encode_state(memory);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) save_failed("writing the new file", path);
                done += static_cast<std::size_t>(n);
            }
            if (::fsync(fd.get()) != 0) save_failed("syncing the new file", path);
            if (::close(fd.release()) != 0) save_failed("closing the new file", path);
            if (::rename(fresh.c_str(), path.c_str()) != 0)
                save_failed("renaming the new file over it", path);
        } catch (...) {
            ::unlink(fresh.c_str());  // the old state stays as it was
            throw;
        }
    }
    // The rename itself is durable once the directory is synced.
    Fd dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) save_failed("syncing its directory", path);
}

ChipFileLock::ChipFileLock(const std::string& state_path) {
    const std::string lock_path = state_path + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw host::DeviceError{"cannot open the lock file " + lock_path + ": " + os_reason(errno)};
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd_);
        if (error == EWOULDBLOCK)
            throw host::DeviceError{"the chip file " + state_path + " is in use by another run"};
        throw host::DeviceError{"cannot lock " + lock_path + ": " + os_reason(error)};
    }
}

ChipFileLock::~ChipFileLock() { ::close(fd_); }

}  // namespace kelpor::sim

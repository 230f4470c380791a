#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "device/port_device.h"
#include "device/posix.h"

namespace kelpor::sim {
namespace {

// errno is read first, before anything can change it.
[[noreturn]] void save_failed(const char* step, const std::string& path) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(),
                            "cannot save the chip file " + path + ": " + step);
}

// An exclusive lock on fd's file, without waiting; false with errno set when not had.
bool lock_now(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// errno is read first, before anything can change it.
[[noreturn]] void lock_failed(const std::string& state_path, const std::string& locked) {
    const int error = errno;
    if (error == EWOULDBLOCK)
        throw device::DeviceError("the chip file " + state_path + " is in use by another run");
    throw device::DeviceError("cannot lock " + locked + ": " + device::errno_text(error));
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

std::string resolve_kept_path(const std::string& path, const std::string& what) {
    const auto target = device::follow_links(path);
    if (!target)
        throw device::DeviceError(what + " " + path +
                                  " is a symbolic link that leads nowhere (a loop)");
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw device::DeviceError(what + " " + path + " is not a regular file");
        if ((st.st_mode & 0222) == 0 || ::access(target->c_str(), W_OK) != 0)
            throw device::DeviceError(what + " " + path + " is read-only");
    } else if (errno != ENOENT) {
        throw device::DeviceError("cannot open " + what + " " + path + ": " +
                                  device::errno_text(errno));
    }
    if (::access(device::directory_of(*target).c_str(), W_OK) != 0)
        throw device::DeviceError("cannot keep " + what + " " + path + ": its directory " +
                                  device::directory_of(*target) + " is not writable (" +
                                  device::errno_text(errno) + ")");
    return *target;
}

std::string resolve_state_path(const std::string& path) {
    return resolve_kept_path(path, "the chip file");
}

ChipMemory load_state_file(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place is refused instead of waited on.
    device::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ChipMemory::blank();
        throw device::DeviceError("cannot open the chip file " + path + ": " +
                                  device::errno_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw device::DeviceError("the chip file " + path + " is not a regular file");
    // One byte more than a state file holds, to tell a longer file from a state file.
    std::vector<std::uint8_t> bytes(kStateFileSize + 1);
    const auto got = device::read_fully(fd.get(), bytes.data(), bytes.size());
    if (!got)
        throw device::DeviceError("cannot read the chip file " + path + ": " +
                                  device::errno_text(errno));
    bytes.resize(*got);
    auto memory = decode_state(bytes);
    if (!memory)
        throw device::DeviceError{"the chip file " + path + " is not a simulated chip (" +
                                  std::to_string(kStateFileSize) + " bytes starting \"" +
                                  std::string(kStateHeader) + "\")"};
    return *memory;
}

void save_state_file(const std::string& path, const ChipMemory& memory) {
    auto file = device::ReplacementFile::create(path, 0666);
    if (!file) save_failed("creating the new file beside it", path);
    const std::vector<std::uint8_t> bytes = encode_state(memory);
    if (device::write_fully(file->fd(), bytes.data(), bytes.size()) != bytes.size())
        save_failed("writing the new file", path);
    if (!file->commit()) save_failed("putting the new file in its place", path);
}

ChipFileLock::ChipFileLock(const std::string& state_path)
    : lock_file_(::open((state_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    const std::string lock_path = state_path + ".lock";
    if (lock_file_.get() < 0)
        throw device::DeviceError("cannot open the lock file " + lock_path + ": " +
                                  device::errno_text(errno));
    if (!lock_now(lock_file_.get())) lock_failed(state_path, lock_path);
    // The file's own lock, for a run through another of its names (a hard link) has another
    // lock file. Non-blocking, so that a FIFO put in the file's place is not waited on.
    state_file_ = device::Fd(::open(state_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (state_file_.get() < 0) {
        if (errno == ENOENT) return;  // a new chip, which no other name reaches yet
        throw device::DeviceError("cannot open the chip file " + state_path + ": " +
                                  device::errno_text(errno));
    }
    if (!lock_now(state_file_.get())) lock_failed(state_path, state_path);
}

}  // namespace kelpor::sim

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
#include "sim/part_model.h"
#include "sys/posix.h"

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
    throw device::DeviceError("cannot lock " + locked + ": " + sys::errno_text(error));
}

constexpr std::size_t kHeaderSize = 16;

std::size_t largest_state_file() {
    std::size_t largest = 0;
    for (const PartModel* model : part_models())
        largest = std::max(largest, state_file_size(*model));
    return largest;
}

// "10257 bytes starting "AT89S8252 SIM v1", 8209 starting ...", for a refusal.
std::string state_forms() {
    std::string forms;
    for (const PartModel* model : part_models()) {
        if (!forms.empty()) forms += ", ";
        forms += std::to_string(state_file_size(*model)) +
                 (forms.empty() ? " bytes starting \"" : " starting \"") + state_header(*model) +
                 "\"";
    }
    return forms;
}

}  // namespace

std::string state_header(const PartModel& model) {
    std::string header(model.name);
    header.resize(9, ' ');
    return header + " SIM v1";
}

std::size_t state_file_size(const PartModel& model) {
    return kHeaderSize + model.code_size + model.data_size + 1;
}

std::vector<std::uint8_t> encode_state(const ChipMemory& memory) {
    const std::string header = state_header(*memory.part);
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.reserve(state_file_size(*memory.part));
    bytes.insert(bytes.end(), memory.code.begin(), memory.code.end());
    bytes.insert(bytes.end(), memory.data.begin(), memory.data.end());
    bytes.push_back(memory.lock);
    return bytes;
}

std::optional<ChipMemory> decode_state(std::span<const std::uint8_t> bytes) {
    for (const PartModel* part : part_models()) {
        const PartModel& model = *part;
        const std::string header = state_header(model);
        if (bytes.size() != state_file_size(model) ||
            !std::equal(header.begin(), header.end(), bytes.begin()))
            continue;
        ChipMemory memory(model);
        auto at = bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize);
        std::copy_n(at, model.code_size, memory.code.begin());
        at += static_cast<std::ptrdiff_t>(model.code_size);
        std::copy_n(at, model.data_size, memory.data.begin());
        at += static_cast<std::ptrdiff_t>(model.data_size);
        memory.lock = *at;
        return memory;
    }
    return std::nullopt;
}

std::string resolve_kept_path(const std::string& path, const std::string& what) {
    const auto target = sys::follow_links(path);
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
                                  sys::errno_text(errno));
    }
    const std::string directory = sys::directory_of(*target);
    if (::access(directory.c_str(), W_OK) != 0) {
        const std::string cannot =
            "cannot keep " + what + " " + path + ": its directory " + directory;
        if (errno != ENOENT)
            throw device::DeviceError(cannot + " is not writable (" + sys::errno_text(errno) + ")");
        // The shell expands ~ only at the start of a word, so sim:~/x.sim keeps its ~.
        throw device::DeviceError(cannot + " does not exist" +
                                  (path.starts_with("~") ? " (a shell expands ~ only at the start "
                                                           "of a word: give $HOME instead)"
                                                         : ""));
    }
    return *target;
}

std::string resolve_state_path(const std::string& path) {
    return resolve_kept_path(path, "the chip file");
}

ChipMemory load_state_file(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place is refused instead of waited on.
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ChipMemory::blank();
        throw device::DeviceError("cannot open the chip file " + path + ": " +
                                  sys::errno_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw device::DeviceError("the chip file " + path + " is not a regular file");
    // One byte more than the largest state file holds, to tell a longer file from one.
    std::vector<std::uint8_t> bytes(largest_state_file() + 1);
    const auto got = sys::read_fully(fd.get(), bytes.data(), bytes.size());
    if (!got)
        throw device::DeviceError("cannot read the chip file " + path + ": " +
                                  sys::errno_text(errno));
    bytes.resize(*got);
    auto memory = decode_state(bytes);
    if (!memory)
        throw device::DeviceError{"the chip file " + path + " is not a simulated chip (" +
                                  state_forms() + ")"};
    return *memory;
}

void save_state_file(const std::string& path, const ChipMemory& memory) {
    auto file = sys::ReplacementFile::create(path, 0666);
    if (!file) save_failed("creating the new file beside it", path);
    const std::vector<std::uint8_t> bytes = encode_state(memory);
    if (sys::write_fully(file->fd(), bytes.data(), bytes.size()) != bytes.size())
        save_failed("writing the new file", path);
    if (!file->commit()) save_failed("putting the new file in its place", path);
}

// The lock file is opened in the state file's directory: its name may make a path one too long.
ChipFileLock::ChipFileLock(const std::string& state_path)
    : lock_file_(sys::open_in_directory(state_path + ".lock", O_RDWR | O_CREAT, 0666)) {
    const std::string lock_path = state_path + ".lock";
    if (lock_file_.get() < 0)
        throw device::DeviceError("cannot open the lock file " + lock_path + ": " +
                                  sys::errno_text(errno));
    if (!lock_now(lock_file_.get())) lock_failed(state_path, lock_path);
    // The file's own lock, for a run through another of its names (a hard link) has another
    // lock file. Non-blocking, so that a FIFO put in the file's place is not waited on.
    state_file_ = sys::Fd(::open(state_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (state_file_.get() < 0) {
        if (errno == ENOENT) return;  // a new chip, which no other name reaches yet
        throw device::DeviceError("cannot open the chip file " + state_path + ": " +
                                  sys::errno_text(errno));
    }
    if (!lock_now(state_file_.get())) lock_failed(state_path, state_path);
}

}  // namespace kelpor::sim

#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "device/port_device.h"
#include "sim/part_model.h"
#include "sys/posix.h"
#include "sys/replacement_file.h"

namespace kelpor::sim {
namespace {

[[noreturn]] void save_failed(const char* step, const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot save the chip file " + path + ": " + step + ": " + why);
}

// An exclusive lock on fd's file, without waiting; false with errno set when it cannot be taken.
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

// Why a path of the chip's has no place: a loop, a missing directory, or the lookup's reason.
std::string no_place(const sys::Lookup& found, const std::string& path, const std::string& what) {
    if (found.error == ELOOP)
        return what + " " + path + " is a symbolic link that leads nowhere (a loop)";
    if (found.error != ENOENT || found.why != sys::errno_text(ENOENT))
        return "cannot open " + what + " " + path + ": " + found.why;
    // The shell expands ~ only at the start of a word, so sim:~/x.sim keeps its ~.
    return "cannot keep " + what + " " + path + ": its directory " + sys::directory_of(found.path) +
           " does not exist" +
           (path.starts_with("~") ? " (a shell expands ~ only at the start of a word: give "
                                    "$HOME instead)"
                                  : "");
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

sys::Place find_kept_place(const std::string& path, const std::string& what) {
    sys::Lookup found = sys::find_place(path);
    if (!found.place) throw device::DeviceError(no_place(found, path, what));
    const sys::Place& place = *found.place;
    if (const auto& file = place.file()) {
        if (!S_ISREG(file->st_mode))
            throw device::DeviceError(what + " " + path + " is not a regular file");
        if ((file->st_mode & 0222) == 0 ||
            ::faccessat(place.directory(), place.name().c_str(), W_OK, 0) != 0)
            throw device::DeviceError(what + " " + path + " is read-only");
    }
    if (::faccessat(place.directory(), ".", W_OK, 0) != 0)
        throw device::DeviceError("cannot keep " + what + " " + path + ": its directory " +
                                  sys::directory_of(place.path()) + " is not writable (" +
                                  sys::errno_text(errno) + ")");
    return std::move(*found.place);
}

sys::Place find_state_place(const std::string& path) {
    return find_kept_place(path, "the chip file");
}

ChipMemory load_state_file(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place is refused instead of waited on.
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ChipMemory::blank();
        throw device::DeviceError("cannot open the chip file " + path + ": " +
                                  sys::errno_text(errno));
    }
    return read_state(fd.get(), path);
}

ChipMemory read_state(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw device::DeviceError("the chip file " + path + " is not a regular file");
    // One byte more than the largest state file holds, to tell a longer file from one.
    std::vector<std::uint8_t> bytes(largest_state_file() + 1);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw device::DeviceError("cannot read the chip file " + path + ": " +
                                  sys::errno_text(errno));
    const auto got = sys::read_fully(fd, bytes.data(), bytes.size());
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

void save_state_file(const sys::Place& place, const ChipMemory& memory) {
    const std::string& path = place.path();
    auto file = sys::ReplacementFile::create(place, 0666);
    if (!file) save_failed("creating the new file beside it", path, sys::errno_text(errno));
    const std::vector<std::uint8_t> bytes = encode_state(memory);
    if (sys::write_fully(file->fd(), bytes.data(), bytes.size()) != bytes.size())
        save_failed("writing the new file", path, sys::errno_text(errno));
    if (!file->commit()) save_failed("putting the new file in its place", path, file->failure());
}

void save_state_file(const std::string& path, const ChipMemory& memory) {
    const sys::Lookup found = sys::find_place(path);
    if (!found.place) save_failed("creating the new file beside it", path, found.why);
    save_state_file(*found.place, memory);
}

// The lock file is opened in the state file's directory, held open: its name may make a path
// one too long, and the state file is the one the place found.
ChipFileLock::ChipFileLock(const sys::Place& state)
    : lock_file_(::openat(state.directory(), (state.name() + ".lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    const std::string& state_path = state.path();
    const std::string lock_path = state_path + ".lock";
    if (lock_file_.get() < 0)
        throw device::DeviceError("cannot open the lock file " + lock_path + ": " +
                                  sys::errno_text(errno));
    if (!lock_now(lock_file_.get())) lock_failed(state_path, lock_path);
    // The file's own lock, since a run through another of its names (a hard link) has another
    // lock file. Non-blocking, so that a FIFO put in the file's place is not waited on.
    state_file_ = sys::Fd(::openat(state.directory(), state.name().c_str(),
                                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (state_file_.get() < 0) {
        if (errno == ENOENT && !state.file())
            return;  // a new chip, which no other name reaches yet
        throw device::DeviceError("cannot open the chip file " + state_path + ": " +
                                  sys::errno_text(errno));
    }
    struct stat st {};
    if (state.file() && (::fstat(state_file_.get(), &st) != 0 ||
                         sys::FileId{st.st_dev, st.st_ino, {}} != state.id()))
        throw device::DeviceError("the chip file " + state_path +
                                  " was replaced while it was opened");
    if (!lock_now(state_file_.get())) lock_failed(state_path, state_path);
}

sys::FileId ChipFileLock::lock_id() const {
    struct stat st {};
    ::fstat(lock_file_.get(), &st);  // an open file: cannot fail
    return {st.st_dev, st.st_ino, {}};
}

}  // namespace kelpor::sim

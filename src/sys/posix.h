// Small POSIX helpers that the host and the devices share: whole reads and writes that ride
// over interrupted calls, the text of an errno, the directory of a path, a file descriptor that
// closes itself, and a file that replaces another atomically.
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

// The path a chain of symbolic links ends at (which need not exist); path itself when it is no
// link; nullopt, with errno set, for a loop (ELOOP) or an unreadable link.
std::optional<std::string> follow_links(std::string path);

// One spelling for one file, whether it exists yet or not: links followed, the directory made
// absolute and free of "." and "..". path itself when its directory cannot be found.
std::string canonical_path(const std::string& path);

// Which file a path reaches, links followed: one that exists by its device and inode, one that
// does not exist yet by its directory's device and inode and its name. Two paths with the same
// identity are one file, whatever names, links or mounts lead to it.
struct FileId {
    dev_t device;
    ino_t inode;
    std::string name;  // empty for a file that exists
    bool operator==(const FileId&) const = default;
};

// nullopt when not even the directory can be reached (or a link leads nowhere).
std::optional<FileId> file_id(const std::string& path);

// Whether both paths reach one file: by their identities, or where one has none (a missing
// directory), by the path each spells out.
bool same_file(const std::string& a, const std::string& b);

// Owns a file descriptor: closed on every path out.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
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

// open() of `path`, by its name in its directory where the whole is longer than the longest
// path a call takes (a lock file beside a state file that is as long as that): -1 with errno
// set when it cannot be opened.
int open_in_directory(const std::string& path, int flags, mode_t mode = 0);

// A new file beside target (".NAME.kelpor-XXXXXX", NAME shortened where the whole would be too
// long for one directory entry) that takes target's place only when committed: written,
// synced, closed and renamed over it, with the directory synced after. Its directory is held
// open and every name is taken in it, so a target as long as the longest path has room for
// the new file's name. Dropped uncommitted, it is removed and target stays as it was.
class ReplacementFile {
  public:
    // Opens the new file for writing. It gets the mode and, where allowed, the owner of an
    // existing target; for a new target, `new_mode` less the umask. nullopt with errno set when
    // it cannot be made.
    static std::optional<ReplacementFile> create(const std::string& target, mode_t new_mode);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ~ReplacementFile();

    int fd() const { return fd_.get(); }
    const std::string& target() const { return target_; }

    // false, with errno set and target untouched, when the file did not get into place. A
    // directory that cannot be synced does not fail it: the rename has been made.
    bool commit();

  private:
    ReplacementFile(std::string target, Fd directory, std::string temporary, Fd fd);
    void discard();

    std::string target_;
    Fd directory_;           // target's, where both names are
    std::string temporary_;  // the new file's name; empty once committed
    Fd fd_;
};

}  // namespace kelpor::sys

// Where a path leads, looked up once: the directory of its last name, held open, and that
// name, so that what is checked of a file and what is put in its place are about one file,
// whatever is renamed or relinked meanwhile. The path is walked a name at a time, and each
// symbolic link is read once, where it is met, and followed as the kernel follows it with
// fs.protected_symlinks on, whether or not this machine has it on: one in a sticky
// world-writable directory only when it belongs to this user or to the directory's owner. A
// link of /proc (/dev/stdout, /proc/self/fd/N) leads where the kernel takes it: a pipe or a
// socket is no place for a file, and a file it reaches must be at the path the link gives.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "sys/posix.h"

namespace kelpor::sys {

// Which file a path reaches: one that exists by its device and inode, one that does not exist
// yet by its directory's device and inode and its name. Two paths with the same identity are
// one file, whatever names, links or mounts lead to it.
struct FileId {
    dev_t device;
    ino_t inode;
    std::string name;  // empty for a file that exists
    bool operator==(const FileId&) const = default;
};

class Place {
  public:
    Place(Fd directory, std::string name, std::optional<struct stat> file, std::string path);

    // The directory, held open (O_PATH), and the name in it, which is no symbolic link.
    int directory() const { return directory_.get(); }
    const std::string& name() const { return name_; }
    // The path as the links spell it ("./c.sim" for link.sim -> c.sim); as given without links.
    const std::string& path() const { return path_; }
    // What was at the name when it was looked up (lstat); none for a new file.
    const std::optional<struct stat>& file() const { return file_; }
    FileId id() const;

  private:
    Fd directory_;
    std::string name_;
    std::optional<struct stat> file_;
    std::string path_;
};

// A place, or why a path has none: errno, the text to say (errno's, or why a link is not
// followed) and the path as far as it was spelled out (its directory is the one missing).
struct Lookup {
    std::optional<Place> place;
    int error = 0;
    std::string why;
    std::string path;
};

Lookup find_place(const std::string& path);

// The identity of what the path reaches now; nullopt where it reaches no place.
std::optional<FileId> file_id(const std::string& path);

// Whether both paths reach one file: by their identities, or where one has none (a missing
// directory), by the path each spells out.
bool same_file(const std::string& a, const std::string& b);

}  // namespace kelpor::sys

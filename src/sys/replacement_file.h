// A new file beside a target (".NAME.kelpor-XXXXXX", NAME shortened where the whole would be
// too long for one directory entry) that takes the target's place only when committed:
// written, synced, closed and renamed over it, with the directory synced after. It is made in
// the target's place (sys/place.h), whose directory it holds open, so every name is taken in
// that one directory, and a target as long as the longest path has room for the new file's
// name. It replaces only the file that was at the target's name when the place was looked up,
// or takes the name only where there was none then: where another file took the name
// meanwhile, that file is left as it is, and the commit fails. Dropped uncommitted, the new file is
// removed and the target stays as it was.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "sys/place.h"
#include "sys/posix.h"

namespace kelpor::sys {

class ReplacementFile {
  public:
    // Opens the new file for writing. It gets the mode and, where allowed, the owner of an
    // existing target; for a new target, `new_mode` less the umask. nullopt with errno set when
    // it cannot be made.
    static std::optional<ReplacementFile> create(const Place& target, mode_t new_mode);

    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ~ReplacementFile();

    int fd() const { return fd_.get(); }
    // The target's path, as its place spells it.
    const std::string& target() const { return path_; }
    // The file it replaces (or the name it takes), as the place was looked up.
    const FileId& target_id() const { return target_id_; }

    // false, with failure() saying why and the target untouched, when the file did not get
    // into place. A directory that cannot be synced does not fail it: the rename has been made.
    bool commit();
    const std::string& failure() const { return failure_; }

  private:
    ReplacementFile(const Place& target, Fd directory, std::string temporary, Fd fd);
    bool put_in_place();
    bool take_free_name();
    bool failed(int error);
    bool lost_name(const char* why);  // another file has the target's name now
    void discard();

    Fd directory_;  // the target's, where both names are
    std::string name_;
    std::string path_;
    FileId target_id_;
    bool replaces_;          // a file was at the name
    std::string temporary_;  // the new file's name; empty once committed
    Fd fd_;
    std::string failure_;
};

}  // namespace kelpor::sys

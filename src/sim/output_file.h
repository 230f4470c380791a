// A text file the simulated chip writes as it runs (a trace, an instruction log), under the
// chip file's rules (find_kept_place in sim/state_file.h): its place looked up once, checked and
// begun at once, beside its target, so that a path that cannot be written is found before the
// run and nothing waits on a FIFO; written in blocks; put in the target's place only when
// closed in full, and only over the file the place found. A file that fails, or is never
// closed, leaves the target as it was.
#pragma once

#include <optional>
#include <string>

#include "sys/place.h"
#include "sys/replacement_file.h"

namespace kelpor::sim {

class OutputFile {
  public:
    // `what` names the file in errors ("the trace"). Throws device::DeviceError when the file
    // may not be kept or cannot be begun.
    OutputFile(const std::string& path, const char* what);

    void put(const char* text);  // nothing once closed
    // Writes the rest and puts the file in place; throws std::runtime_error naming the file when
    // it was not written in full, and saying that the target keeps its old content or, where
    // there was none, that it was not made. Later calls do nothing.
    void close();

    // The file it replaces (or the name it takes), and that file's path, links followed.
    const sys::FileId& id() const { return id_; }
    const std::string& target() const { return target_; }

  private:
    OutputFile(const std::string& path, const char* what, const sys::Place& place);
    void write_pending();

    std::string path_;
    const char* what_;
    std::optional<sys::ReplacementFile> file_;  // none once closed
    sys::FileId id_;
    std::string target_;
    bool existed_;  // the target, when the file was begun
    std::string pending_;
    int error_ = 0;  // the first failed write's errno
};

}  // namespace kelpor::sim

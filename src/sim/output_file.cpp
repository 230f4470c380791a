#include "sim/output_file.h"

#include <cerrno>
#include <stdexcept>

#include "device/port_device.h"
#include "sim/state_file.h"

namespace kelpor::sim {
namespace {

constexpr std::size_t kBlock = 65536;

std::optional<sys::ReplacementFile> begun(const sys::Place& place, const std::string& path,
                                          const char* what) {
    auto file = sys::ReplacementFile::create(place, 0666);
    if (!file)
        throw device::DeviceError(std::string("cannot create ") + what + " " + path + ": " +
                                  sys::errno_text(errno));
    return file;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const char* what)
    : OutputFile(path, what, find_kept_place(path, what)) {}

OutputFile::OutputFile(const std::string& path, const char* what, const sys::Place& place)
    : path_(path),
      what_(what),
      file_(begun(place, path, what)),
      id_(place.id()),
      target_(place.path()),
      existed_(place.file().has_value()) {}

void OutputFile::put(const char* text) {
    if (!file_) return;
    pending_ += text;
    if (pending_.size() >= kBlock) write_pending();
}

void OutputFile::write_pending() {
    if (error_ == 0 &&
        sys::write_fully(file_->fd(), pending_.data(), pending_.size()) != pending_.size())
        error_ = errno != 0 ? errno : EIO;
    pending_.clear();
}

// Where another file took the target's name meanwhile, that file is left as it is; else the
// target keeps its old content, or none is made.
void OutputFile::close() {
    if (!file_) return;
    write_pending();
    std::string why = error_ != 0 ? sys::errno_text(error_) : "";
    bool lost_name = false;
    if (why.empty() && !file_->commit()) {
        lost_name = errno == EEXIST;
        why = file_->failure();
    }
    file_.reset();
    if (why.empty()) return;
    const char* kept = lost_name ? "" : existed_ ? "; it keeps its old content" : "; none was made";
    throw std::runtime_error(std::string("cannot write ") + what_ + " " + path_ + ": " + why +
                             kept);
}

}  // namespace kelpor::sim

#include "sim/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "device/port_device.h"
#include "sim/state_file.h"

namespace kelpor::sim {
namespace {

constexpr std::size_t kBlock = 65536;

}  // namespace

OutputFile::OutputFile(const std::string& path, const char* what)
    : path_(path),
      what_(what),
      file_(sys::ReplacementFile::create(resolve_kept_path(path, what), 0666)) {
    if (!file_)
        throw device::DeviceError(std::string("cannot create ") + what + " " + path + ": " +
                                  sys::errno_text(errno));
    target_ = file_->target();
    existed_ = ::access(target_.c_str(), F_OK) == 0;
}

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

void OutputFile::close() {
    if (!file_) return;
    write_pending();
    if (error_ == 0 && !file_->commit()) error_ = errno != 0 ? errno : EIO;
    const int error = error_;
    file_.reset();
    if (error != 0)
        throw std::runtime_error(std::string("cannot write ") + what_ + " " + path_ + ": " +
                                 sys::errno_text(error) +
                                 (existed_ ? "; it keeps its old content" : "; none was made"));
}

}  // namespace kelpor::sim

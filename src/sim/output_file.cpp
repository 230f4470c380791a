#include "sim/output_file.h"

#include <cerrno>
#include <system_error>

#include "device/port_device.h"
#include "device/posix.h"

namespace kelpor::sim {

OutputFile::OutputFile(const std::string& path, const char* what)
    : path_(path), what_(what), file_(std::fopen(path.c_str(), "we")) {
    if (file_ == nullptr)
        throw device::DeviceError(std::string("cannot create ") + what + " " + path + ": " +
                                  device::errno_text(errno));
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::put(const char* text) {
    if (file_ != nullptr) std::fputs(text, file_);
}

void OutputFile::close() {
    if (file_ == nullptr) return;
    const bool failed = std::ferror(file_) != 0;
    const bool close_failed = std::fclose(file_) != 0;
    const int error = errno;
    file_ = nullptr;
    if (failed || close_failed)
        throw std::system_error(close_failed ? error : EIO, std::generic_category(),
                                std::string("cannot write ") + what_ + " " + path_);
}

}  // namespace kelpor::sim

#include "sim/vcd_trace.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "device/port_device.h"
#include "device/posix.h"

namespace kelpor::sim {
namespace {

constexpr char kResetId = '!';
constexpr char kMosiId = '"';
constexpr char kSckId = '#';
constexpr char kMisoId = '$';

constexpr const char* kHeader =
    "$timescale 1 us $end\n"
    "$scope module isp $end\n"
    "$var wire 1 ! RESET $end\n"
    "$var wire 1 \" MOSI $end\n"
    "$var wire 1 # SCK $end\n"
    "$var wire 1 $ MISO $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n";

}  // namespace

VcdTrace::VcdTrace(const std::string& path, Chip::Pins initial)
    : path_(path), file_(std::fopen(path.c_str(), "we")), last_(initial) {
    if (file_ == nullptr)
        throw device::DeviceError("cannot create the trace " + path + ": " +
                                  device::errno_text(errno));
    put(kHeader);
    put_value(initial.reset, kResetId);
    put_value(initial.mosi, kMosiId);
    put_value(initial.sck, kSckId);
    put_value(initial.miso, kMisoId);
}

VcdTrace::~VcdTrace() {
    if (file_ != nullptr) std::fclose(file_);
}

void VcdTrace::record(std::uint64_t time_us, Chip::Pins pins) {
    if (file_ == nullptr) return;
    const bool changed[] = {pins.reset != last_.reset, pins.mosi != last_.mosi,
                            pins.sck != last_.sck, pins.miso != last_.miso};
    if (!changed[0] && !changed[1] && !changed[2] && !changed[3]) return;
    last_time_ = time_us > last_time_ ? time_us : last_time_ + 1;
    put(("#" + std::to_string(last_time_) + "\n").c_str());
    if (changed[0]) put_value(pins.reset, kResetId);
    if (changed[1]) put_value(pins.mosi, kMosiId);
    if (changed[2]) put_value(pins.sck, kSckId);
    if (changed[3]) put_value(pins.miso, kMisoId);
    last_ = pins;
}

void VcdTrace::close() {
    if (file_ == nullptr) return;
    const bool failed = std::ferror(file_) != 0;
    const bool close_failed = std::fclose(file_) != 0;
    const int error = errno;
    file_ = nullptr;
    if (failed || close_failed)
        throw std::system_error(close_failed ? error : EIO, std::generic_category(),
                                "cannot write the trace " + path_);
}

void VcdTrace::put(const char* text) { std::fputs(text, file_); }

void VcdTrace::put_value(bool level, char id) {
    const char line[] = {level ? '1' : '0', id, '\n', '\0'};
    put(line);
}

}  // namespace kelpor::sim

#include "sim/vcd_trace.h"

#include <string>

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

VcdTrace::VcdTrace(const std::string& path, Pins initial, std::uint64_t start_us)
    : file_(path, "the trace"), start_us_(start_us) {
    file_.put(kHeader);
    put_value(initial.reset, kResetId);
    put_value(initial.mosi, kMosiId);
    put_value(initial.sck, kSckId);
    put_value(initial.miso, kMisoId);
}

void VcdTrace::pins_changed(const PinChange& change) {
    const Pins& was = change.before;
    const Pins& is = change.after;
    const std::uint64_t at_us = change.time_ns / 1000;
    const std::uint64_t time = at_us > start_us_ ? at_us - start_us_ : 0;
    last_time_ = time > last_time_ ? time : last_time_ + 1;
    file_.put(("#" + std::to_string(last_time_) + "\n").c_str());
    if (is.reset != was.reset) put_value(is.reset, kResetId);
    if (is.mosi != was.mosi) put_value(is.mosi, kMosiId);
    if (is.sck != was.sck) put_value(is.sck, kSckId);
    if (is.miso != was.miso) put_value(is.miso, kMisoId);
}

void VcdTrace::close() { file_.close(); }

void VcdTrace::put_value(bool level, char id) {
    const char line[] = {level ? '1' : '0', id, '\n', '\0'};
    file_.put(line);
}

}  // namespace kelpor::sim

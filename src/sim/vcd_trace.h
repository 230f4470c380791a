// A waveform trace of the four programming pins as a Value Change Dump that GTKWave, PulseView
// and sigrok's decoders read: timescale 1 us, explicit values at #0, then only changes, with
// strictly increasing timestamps (a change in a microsecond already written goes at the next
// one). A trace observes the pins; it never changes what the chip does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/chip.h"

namespace kelpor::sim {

class VcdTrace {
  public:
    // Throws device::DeviceError naming the file when it cannot be created.
    VcdTrace(const std::string& path, Chip::Pins initial);
    ~VcdTrace();
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    // The pins at `time_us` from the start of the trace; written only where they changed.
    void record(std::uint64_t time_us, Chip::Pins pins);
    // Flushes and closes; throws std::system_error naming the file when the trace was not
    // written in full. Later calls do nothing.
    void close();

  private:
    void put(const char* text);
    void put_value(bool level, char id);

    std::string path_;
    std::FILE* file_;
    Chip::Pins last_;
    std::uint64_t last_time_ = 0;
};

}  // namespace kelpor::sim

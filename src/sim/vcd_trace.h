// A waveform trace of the four programming pins as a Value Change Dump that GTKWave, PulseView
// and sigrok's decoders read: timescale 1 us, explicit values at #0, then only changes, with
// strictly increasing timestamps (a change in a microsecond already written goes at the next
// one). A trace is one of the chip's pin observers: it writes the changes it is told of.
#pragma once

#include <cstdint>
#include <string>

#include "sim/output_file.h"
#include "sim/pins.h"

namespace kelpor::sim {

class VcdTrace final : public PinObserver {
  public:
    // The pins as they are at `start_us` on the chip's time, the trace's #0. Throws
    // device::DeviceError naming the file when it cannot be created.
    VcdTrace(const std::string& path, Pins initial, std::uint64_t start_us);

    // The pins that changed, at the change's time from the start.
    void pins_changed(const PinChange& change) override;
    // Flushes and closes; throws std::runtime_error naming the file when the trace was not
    // written in full. Later calls do nothing.
    void close();

    // The file it is written over (OutputFile).
    const OutputFile& file() const { return file_; }

  private:
    void put_value(bool level, char id);

    OutputFile file_;
    std::uint64_t start_us_;
    std::uint64_t last_time_ = 0;
};

}  // namespace kelpor::sim

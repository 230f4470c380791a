// The bench's measurements, each on a fresh Run of the given build (cal_target) calibrated as
// the program does at its start, and each timed with the steady clock. Durations are in
// microseconds. Runs of the program's operations that end other than with exit 0 are
// reported through exit_code, not thrown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "bench_host.h"

namespace kelpor::bench {

// The design's costs of reading one byte, in U and in port accesses.
inline constexpr double kUnitsPerRead = 40.0;   // 2 bytes sent at 16 U, 1 received at 8 U
inline constexpr double kWritesPerRead = 64.0;  // data-register writes
inline constexpr double kStatusPerRead = 8.0;   // status reads
inline constexpr double kAccessesPerRead = kWritesPerRead + kStatusPerRead;
inline constexpr double kNominalAccessUs = 1.0;  // the chip's io_us
inline constexpr double kWriteCycleUs = 2500.0;  // the chip's write_us

struct CalibrationFigures {
    std::vector<double> delay_counts;
    std::vector<double> iteration_ratios;  // one counted iteration / (10 ms / cal_target)
    std::vector<double> interval_us;       // the event wait of 10 ms, from request to bit 7
    std::vector<double> calibration_ms;    // the whole calibration, about 10 ms a measurement
};

// One access to the simulated chip, the device called directly and back to back.
struct AccessFigures {
    double write_us = 0;   // a data-register write that moves SCK, RESET high
    double status_us = 0;  // a status read
    // Their mean as a read makes them: 64 writes and 8 status reads a byte.
    double mean_us() const {
        return (kWritesPerRead * write_us + kStatusPerRead * status_us) / kAccessesPerRead;
    }
};

// One read: read_chip_into_buffer and release_port.
struct TimedRead {
    double unit_us = 0;  // U, measured on both sides of the read
    double wall_us = 0;
    // bytes * 40 U + 2 long delays + bytes * 72 accesses, each of io-us as the chip promises,
    // and of the measured access cost.
    double design_us = 0;
    double design_at_access_us = 0;
};

struct ReadFigures {
    std::uint16_t delay_count = 0;
    AccessFigures access;
    std::vector<TimedRead> reads;  // one after another on the same calibrated run
};

struct ProgramFigures {
    std::uint16_t delay_count = 0;
    double unit_us = 0;
    double wall_us = 0;  // the whole program operation, to its exit
    // What the chip itself takes, from the part's row: the erase before programming where the
    // part needs one, and each byte's write (bytes * 2500 us on the AT89S8252).
    double floor_us = 0;
    int exit_code = 0;
};

// One byte of a part's flash read on the lines by design: its row's read form, or where the row
// gives it a page read, a page's share of that form and a byte received. 16 U (8 H + 8 U) and 24
// data writes a byte sent, 8 U (16 H), 16 writes and 8 status reads a byte received.
struct ReadCost {
    double units = 0, writes = 0, status = 0;
    double accesses() const { return writes + status; }
};
ReadCost read_cost(const parts::Part& part);

// Another part on its simulated chip at its defaults: programming the image (each byte
// verified), then reading as many bytes back, on one calibrated run each.
struct PartFigures {
    ProgramFigures program;
    std::uint16_t read_delay_count = 0;
    double read_unit_us = 0;
    double read_wall_us = 0;
    // bytes * the read's U and accesses (at 1 us) + 2 long delays; the programming enable and
    // the signature it is checked by are left out.
    double read_design_us = 0;
};

// What the probe for an AT89S51 or AT89S52 adds to every AT89S8252 run, before its
// programming enable: its six bytes as the link clocks them (AC 53 00 sent, one byte clocked
// in, two zero bytes sent) with RESET high, timed over many probes on one calibrated run.
struct ProbeFigures {
    std::uint16_t delay_count = 0;
    double unit_us = 0;
    double probe_us = 0;   // one probe, measured
    double design_us = 0;  // 88 U + 144 port accesses at 1 us
};
// By design: 5 bytes sent at 16 U and 24 writes, 1 received at 8 U, 16 writes and 8 reads.
inline constexpr double kProbeUnits = 5 * 16.0 + 8.0;
inline constexpr double kProbeAccesses = 5 * 24.0 + 16.0 + 8.0;

CalibrationFigures measure_calibrations(BenchHost& host, std::uint16_t cal_target, int runs);
// The same, each calibration with a busy loop on every CPU (threads of this process); the
// calibrated iteration is timed once the loops have stopped, and no event wait is.
CalibrationFigures measure_calibrations_under_load(BenchHost& host, std::uint16_t cal_target,
                                                   int runs);
ReadFigures measure_read(BenchHost& host, std::uint16_t cal_target, std::uint16_t bytes, int reads);
// The image is written to dir and programmed from there by name.
ProgramFigures measure_program(BenchHost& host, std::uint16_t cal_target,
                               std::span<const std::uint8_t> image,
                               const std::filesystem::path& dir);
PartFigures measure_part(const parts::Part& part, const char* description, std::uint16_t cal_target,
                         std::span<const std::uint8_t> image, const std::filesystem::path& dir);
ProbeFigures measure_probe(BenchHost& host, std::uint16_t cal_target, int probes);
// The SCK phases in us, by kind: what a sim::PhaseMeter measured, the settle and the release
// left out.
struct SckPhases {
    std::vector<double> send_high_us;
    std::vector<double> receive_high_us;
    std::vector<double> low_us;
};

// A read of `bytes` on a chip of its own that a PhaseMeter observes.
SckPhases measure_sck_phases(std::uint16_t cal_target, std::uint16_t bytes);

}  // namespace kelpor::bench

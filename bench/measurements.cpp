/*
 * Times the program's own calibration, link and operations against a simulated chip and returns
 * the figures for the tables. Each measurement first takes a calibrated run from a BenchHost,
 * because the unit delay depends on the delay_count stored in that run's state. The length of that
 * delay, U, is then measured next to the timed work and put into a design time, the sum of delays
 * and port accesses the work should cost. Runs on the same host share its chip, so a measurement
 * that raises RESET lowers it or releases the port before the next one begins.
 */
#include "measurements.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cable/pinout.h"
#include "calibration/calibration.h"
#include "link/delay.h"
#include "link/instructions.h"
#include "link/port_lines.h"
#include "link/spi.h"
#include "ops/operations.h"
#include "sim/phase_meter.h"

namespace kelpor::bench {
namespace {

constexpr std::string_view kImageName = "BENCH.BIN";
constexpr std::uint32_t kAccessSamples = 100000;
constexpr int kIntervalsPerRun = 3;
constexpr double kIntervalUs = calibration::kIntervalMicroseconds;

// Returns the elapsed time as a fractional number of microseconds. The steady clock does not jump
// when the system time is set.
template <typename Work>
double time_us(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// About 20 calibration intervals' worth of iterations: long enough that the timer's own
// granularity and a stray preemption do not show.
std::uint32_t samples_for(std::uint16_t cal_target) { return std::uint32_t{cal_target} * 20u; }

// Times a unit delay together with a port write, the pair that calibration counts. At a cal_target
// of 1000 that is 20,000 iterations, about 200 ms if the calibration hit its target.
double counted_iteration_us(Run& run) {
    const std::uint32_t n = samples_for(run.state.cal_target);
    return time_us([&] {
               for (std::uint32_t i = 0; i < n; ++i) {
                   link::unit_delay(run);
                   link::sck_low(run);
               }
           }) /
           n;
}

// The busy loop's speed wanders by a few percent from one tenth of a second to the next on a
// shared machine, so U is the mean of a long run: 100 calibration intervals' worth (a second).
double unit_delay_us(Run& run) {
    const std::uint32_t n = std::uint32_t{run.state.cal_target} * 100u;
    return time_us([&] {
               for (std::uint32_t i = 0; i < n; ++i) link::unit_delay(run);
           }) /
           n;
}

// The device called directly, without the program and the platform in between, as a read
// calls it: data writes that move SCK with RESET high, so that the chip clocks bits in (zeros,
// which decode to nothing), and status reads. RESET falls at the end, which clears the chip's
// bit counter for the run that follows.
AccessFigures port_access(device::PortDevice& chip) {
    constexpr std::uint8_t kReset = cable::kCable.reset, kSck = cable::kCable.sck;
    AccessFigures f;
    // RESET goes up before the timing starts, so the first timed write already meets a chip that
    // listens to SCK.
    chip.write_data(kReset);
    std::uint8_t lines = kReset;
    f.write_us = time_us([&] {
                     for (std::uint32_t i = 0; i < kAccessSamples; ++i) {
                         // Each pass flips SCK and leaves RESET high, so two writes make one clock
                         // pulse. The even sample count gives 50,000 pulses and ends with SCK low
                         // again.
                         lines ^= kSck;
                         chip.write_data(lines);
                     }
                 }) /
                 kAccessSamples;
    f.status_us = time_us([&] {
                      for (std::uint32_t i = 0; i < kAccessSamples; ++i) chip.read_status();
                  }) /
                  kAccessSamples;
    chip.write_data(0x00);
    return f;
}

// From the request's return, where the program starts counting, to bit 7.
double event_interval_us(Run& run) {
    std::atomic<std::uint8_t>& flag = run.state.timer_flag;
    // Cleared before the request: a bit 7 left over from the previous wait would end the loop
    // below at once.
    flag = 0;
    if (!run.platform.request_event_wait(calibration::kIntervalMicroseconds, flag))
        throw std::runtime_error("the event wait was refused");
    return time_us([&] {
        while ((flag.load() & kEventWaitEnded) == 0) {
        }
    });
}

// Reads the given number of code flash bytes the way the program does. Releasing the port is
// inside the timing, which is why the design times count two long delays.
double timed_read(Run& run, std::uint16_t bytes) {
    run.state.mem_letter = 'F';
    run.state.image_size = bytes;
    return time_us([&] {
        ops::read_chip_into_buffer(run);
        link::release_port(run);
    });
}

void write_image(const std::filesystem::path& path, std::span<const std::uint8_t> image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffered bytes, so the check after it also catches a write that fails
    // only then.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The program names its files relative to the working directory.
class WorkingDirectory {
  public:
    // The old directory is saved before the change. The working directory belongs to the whole
    // process, so other threads see the change as well.
    explicit WorkingDirectory(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// A thread spinning on every CPU for as long as the object lives.
class BusyLoops {
  public:
    BusyLoops() {
        // hardware_concurrency may return 0 when the number is unknown; one loop is started then.
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cpus; ++i)
            threads_.emplace_back([this] {
                std::uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) ++spins;
                spun_.fetch_add(spins, std::memory_order_relaxed);
            });
        // Every thread on a CPU before the first interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~BusyLoops() {
        // Must come before the joins, since the threads spin until they see it.
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> spun_{0};  // so that the loops are not optimised away
    std::vector<std::thread> threads_;
};

// Adds the duration and the resulting delay_count to the figures and hands the run back, so the
// caller can time an iteration with exactly the delay this calibration found.
std::unique_ptr<Run> timed_calibration(BenchHost& host, std::uint16_t cal_target,
                                       CalibrationFigures& figures) {
    std::unique_ptr<Run> run;
    figures.calibration_ms.push_back(time_us([&] { run = host.calibrated_run(cal_target); }) /
                                     1000);
    figures.delay_counts.push_back(run->state.delay_count);
    return run;
}

}  // namespace

CalibrationFigures measure_calibrations(BenchHost& host, std::uint16_t cal_target, int runs) {
    CalibrationFigures figures;
    const double target_us = kIntervalUs / cal_target;
    for (int i = 0; i < runs; ++i) {
        const auto run = timed_calibration(host, cal_target, figures);
        // 1.0 means on target: with a target of 10 us, a measured 10.2 us gives 1.02.
        figures.iteration_ratios.push_back(counted_iteration_us(*run) / target_us);
        for (int k = 0; k < kIntervalsPerRun; ++k)
            figures.interval_us.push_back(event_interval_us(*run));
    }
    return figures;
}

CalibrationFigures measure_calibrations_under_load(BenchHost& host, std::uint16_t cal_target,
                                                   int runs) {
    CalibrationFigures figures;
    const double target_us = kIntervalUs / cal_target;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<Run> run;
        {
            // The inner scope ends the load before the iteration is timed, so the ratio shows what
            // calibrating under load did to the delay and not the load itself. The run is declared
            // outside because it has to outlive the scope.
            const BusyLoops load;
            run = timed_calibration(host, cal_target, figures);
        }
        figures.iteration_ratios.push_back(counted_iteration_us(*run) / target_us);
    }
    return figures;
}

ReadFigures measure_read(BenchHost& host, std::uint16_t cal_target, std::uint16_t bytes,
                         int reads) {
    const auto run = host.calibrated_run(cal_target);
    ReadFigures f;
    f.delay_count = run->state.delay_count;
    f.access = port_access(host.device());
    double unit_before = unit_delay_us(*run);
    for (int i = 0; i < reads; ++i) {
        TimedRead r;
        r.wall_us = timed_read(*run, bytes);
        // U on both sides of the read, so that a drift in between counts half from each.
        const double unit_after = unit_delay_us(*run);
        r.unit_us = (unit_before + unit_after) / 2;
        // The measurement after one read serves as the one before the next, so three reads need
        // four measurements of U.
        unit_before = unit_after;
        const auto design = [&](double access_us) {
            return bytes * (kUnitsPerRead * r.unit_us + kAccessesPerRead * access_us) +
                   2.0 * link::kLongDelayUnits * r.unit_us;
        };
        r.design_us = design(kNominalAccessUs);
        r.design_at_access_us = design(f.access.mean_us());
        f.reads.push_back(r);
    }
    return f;
}

ProgramFigures measure_program(BenchHost& host, std::uint16_t cal_target,
                               std::span<const std::uint8_t> image,
                               const std::filesystem::path& dir) {
    write_image(dir / kImageName, image);
    const auto run = host.calibrated_run(cal_target);
    RunState& s = run->state;
    ProgramFigures f;
    f.delay_count = s.delay_count;
    f.unit_us = unit_delay_us(*run);
    const parts::Part& part = *s.part;
    // The erase counts towards the floor only for a part that is erased before it is written.
    f.floor_us = (part.erase_before_write ? part.erase_us : 0) +
                 static_cast<double>(image.size()) * part.write_ns / 1000.0;
    s.op_letter = 'P';
    s.mem_letter = 'F';
    s.image_size = part.flash.size;
    std::copy(kImageName.begin(), kImageName.end(), s.file_name.begin());
    s.file_name[kImageName.size()] = '\0';
    // The file name in the run state has no directory, so this must be in place before the
    // operation opens the file. It is undone on return.
    const WorkingDirectory in_dir(dir);
    f.wall_us = time_us([&] {
        // Caught inside the timed work, so an operation that ends early still yields a wall time,
        // together with its exit code.
        try {
            ops::program_operation(*run);
        } catch (const ProgramExit& exit) {
            f.exit_code = exit.code;
        }
    });
    return f;
}

namespace {

// A byte sent: 16 U and 24 writes; a byte received: 8 U, 16 writes and 8 status reads; each
// `share` times.
void add_byte(ReadCost& cost, bool received, double share) {
    cost.units += share * (received ? 8 : 16);
    cost.writes += share * (received ? 16 : 24);
    cost.status += share * (received ? 8 : 0);
}

}  // namespace

// Averages the cost of one byte read. Without page reads, a form of two sent bytes and one answer
// costs 40 U, 64 writes and 8 status reads. With pages, the form is shared by the page's bytes:
// two sent bytes over 256 add 32 / 256 = 0.125 U to the 8 U of the byte itself.
ReadCost read_cost(const parts::Part& part) {
    ReadCost cost;
    const parts::PageRead& page = part.flash.page_read;
    const parts::Form& form = page.size != 0 ? page.form : part.flash.read;
    const double share = page.size != 0 ? 1.0 / page.size : 1.0;
    for (std::size_t i = 0; i < form.length; ++i)
        add_byte(cost, form.fields[i].source == parts::Source::answer, share);
    if (page.size != 0) add_byte(cost, true, 1.0);
    return cost;
}

PartFigures measure_part(const parts::Part& part, const char* description, std::uint16_t cal_target,
                         std::span<const std::uint8_t> image, const std::filesystem::path& dir) {
    // A host and chip of its own for this part. Programming comes first, so the read afterwards
    // finds the image in the chip.
    BenchHost host(open_bench_chip(description), part);
    PartFigures f;
    f.program = measure_program(host, cal_target, image, dir);
    const auto run = host.calibrated_run(cal_target);
    f.read_delay_count = run->state.delay_count;
    const auto bytes = static_cast<std::uint16_t>(image.size());
    const double unit_before = unit_delay_us(*run);
    f.read_wall_us = timed_read(*run, bytes);
    f.read_unit_us = (unit_before + unit_delay_us(*run)) / 2;
    const ReadCost cost = read_cost(part);
    f.read_design_us = bytes * (cost.units * f.read_unit_us + cost.accesses() * kNominalAccessUs) +
                       2.0 * link::kLongDelayUnits * f.read_unit_us;
    return f;
}

ProbeFigures measure_probe(BenchHost& host, std::uint16_t cal_target, int probes) {
    const auto run = host.calibrated_run(cal_target);
    RunState& s = run->state;
    ProbeFigures f;
    f.delay_count = s.delay_count;
    // Raises RESET directly, without the long delay of a normal entry, which would otherwise count
    // in neither the probe nor its design.
    s.port_shadow = link::kReset;
    link::write_shadow(*run);
    const auto send = [&](std::uint8_t byte) {
        s.spi_out = byte;
        link::spi_send_byte(*run);
    };
    const double unit_before = unit_delay_us(*run);
    f.probe_us = time_us([&] {
                     // Five bytes sent and one received: by add_byte's figures 5 x 16 + 8 = 88 U
                     // and 5 x 24 + 16 + 8 = 144 port accesses per probe.
                     for (int i = 0; i < probes; ++i) {
                         send(0xAC);
                         send(0x53);
                         send(0x00);
                         link::spi_receive_byte(*run);
                         send(0x00);
                         send(0x00);
                     }
                 }) /
                 probes;
    f.unit_us = (unit_before + unit_delay_us(*run)) / 2;
    link::release_port(*run);
    f.design_us = kProbeUnits * f.unit_us + kProbeAccesses * kNominalAccessUs;
    return f;
}

SckPhases measure_sck_phases(std::uint16_t cal_target, std::uint16_t bytes) {
    sim::PhaseMeter meter;  // outlives the chip it observes
    auto chip = open_bench_chip();
    // Subscribed before the chip is moved into the host, as the pointer is empty afterwards.
    chip->subscribe(meter);
    BenchHost host(std::move(chip));
    const auto run = host.calibrated_run(cal_target);
    timed_read(*run, bytes);
    SckPhases phases;
    for (const sim::SckPhase& p : meter.phases()) {
        const double us = static_cast<double>(p.ns) / 1000;
        if (p.kind == sim::SckPhase::Kind::send_high) phases.send_high_us.push_back(us);
        if (p.kind == sim::SckPhase::Kind::receive_high) phases.receive_high_us.push_back(us);
        // A low phase cut off by RESET was not ended by SCK rising, so its length says nothing
        // about the program's clock and could pull the minimum down.
        if (p.kind == sim::SckPhase::Kind::low && !p.ended_by_reset) phases.low_us.push_back(us);
    }
    return phases;
}

}  // namespace kelpor::bench

// The program's own Linux platform (real event timer, console thrown away) with one device
// behind LPT1: what the bench runs the program's routines on. Runs made here drive LPT1 and
// are calibrated the way the program calibrates at its start; a run that the program would
// end (a refused timer) throws ProgramExit.
#pragma once

#include <cstdint>
#include <memory>

#include "host/devices.h"
#include "host/linux_platform.h"
#include "host/terminal.h"
#include "run/run_state.h"
#include "sim/sim_device.h"

namespace kelpor::bench {

// The chip the figures are quoted for: the simulated one on the monotonic clock, at its
// defaults of 1 us a port access and a 2500 us byte write.
inline constexpr const char* kChipDescription = "sim,write-us=2500";
// The AT89S52 at its defaults: 1 us a port access, a 406 us byte write, a 500 ms erase.
inline constexpr const char* kAt89s52Description = "sim,part=at89s52";

std::unique_ptr<sim::SimDevice> open_bench_chip(const char* description = kChipDescription);

class BenchHost {
  public:
    // Runs made here program `part`, the chip behind LPT1.
    explicit BenchHost(std::unique_ptr<device::PortDevice> device,
                       const parts::Part& part = parts::default_part());
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    std::unique_ptr<Run> calibrated_run(std::uint16_t cal_target);
    // The crystal runs made from now on are timed at (--xtal's); 0: the calibrated delays.
    void set_crystal_hz(std::uint32_t hz) { platform_.set_crystal_hz(hz); }
    // The device behind LPT1, to be called directly.
    device::PortDevice& device() { return *ports_.devices[0]->lines(); }

  private:
    static host::PortTable table_of(std::unique_ptr<device::PortDevice> device);

    int null_fd_;
    host::Terminal console_;
    host::PortTable ports_;
    host::LinuxPlatform platform_;
    const parts::Part& part_;
};

}  // namespace kelpor::bench

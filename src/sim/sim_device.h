// A simulated chip as a port device: "sim" (a blank chip that is not kept) or
// "sim:PATH[,OPTION...]" (the chip's state kept in PATH), also "sim,OPTION..."; the options
// are listed in sim/sim_options.h. The chip runs on the monotonic clock.
//
// A chip file (links followed as the kernel follows them) is looked up once, checked, locked and
// loaded at open (see sim/state_file.h) and saved there by finish(), or by the destructor when
// finish() was not called, if the run changed it.
// An existing file is the chip in the socket and keeps its part; a new chip is the part that
// part=NAME names, else the default part the host gives. part=NAME naming another part than
// an existing file holds is a usage error (sys::UsageError). A chip file that does
// not exist yet, and its lock, come into being only when a run changes the chip: the lock is
// taken then, and a file another run made meanwhile is not saved over.
// Self-timed cycles still running then end first, as they would on a powered chip. A
// vcd=PATH trace and a log=PATH instruction log, under the chip file's rules, observe the chip
// from its start and are put in place by finish(). A crystal (xtal=FREQ) the part does not run
// at is a usage error. finish() reports on standard error the SCK phases the chip saw shorter
// than its part's minimum at its crystal, where there were any.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/port_device.h"
#include "sim/chip.h"
#include "sim/clock.h"
#include "sim/instruction_log.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "sim/vcd_trace.h"
#include "sys/place.h"

namespace kelpor::sim {

class SimDevice final : public device::PortDevice {
  public:
    // Throws device::DeviceError when the chip cannot be attached (its file, trace or log).
    explicit SimDevice(const SimOptions& options, const PartModel& default_part = default_model());
    ~SimDevice() override;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    void write_data(std::uint8_t value) override { chip_.write_data(value); }
    std::uint8_t read_status() override { return chip_.read_status(); }
    // Throws std::runtime_error when the chip file, the trace or the log cannot be written, saying
    // what each keeps: where more than one fails, the others are said on standard error first.
    void finish() override;
    // Nothing is saved and the trace and log are dropped, their targets as they were.
    void abandon() override;
    // The chip file and its lock, the trace and the log, as the device holds them.
    std::vector<device::DeviceFile> files() const override;

    // One more observer of the chip's pins (a tool's, such as the benchmark's phase meter); it
    // must outlive the device.
    void subscribe(PinObserver& observer) { chip_.subscribe(observer); }

  private:
    void save_chip();

    std::optional<std::string> given_state_path_;
    std::optional<sys::Place> state_place_;  // where the chip file is, looked up once
    std::optional<std::string> state_path_;  // its path, links followed
    std::optional<std::string> vcd_path_;    // as given, checked before the lock is taken
    std::optional<std::string> log_path_;
    bool file_existed_;
    std::optional<ChipFileLock> lock_;  // held until the state is saved and the device gone
    ChipMemory loaded_;                 // the chip as the run found it
    MonotonicClock clock_;
    Chip chip_;
    std::optional<VcdTrace> trace_;
    std::optional<InstructionLog> log_;
    bool finished_ = false;
};

// The chip file and its lock, the trace and the log that the options name, each where the
// device reaches it: links followed, the lock file beside the file the chip path leads to.
// The same before the device opens them and after; what a descriptor path (/proc/self/fd/N)
// names is known only after.
std::vector<device::DeviceFile> sim_files(const SimOptions& options);

// A new chip is the part named `new_chip` ("AT89S52", in any case; empty: the default part)
// unless part=NAME says otherwise; a name no simulated part has, where part= names none, is a
// usage error (sys::UsageError). Throws device::DeviceError when the chip cannot be attached.
std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::string_view new_chip = {});

}  // namespace kelpor::sim

// The one scriptable platform for running the program in a test, routine by routine or whole:
// command tail in, console bytes and exit code out. Files live in memory with failures
// injectable at each step (memory_files.h), the event wait is scripted (how long each interval
// runs, which end late), and every port access is logged and can be wired to a chip.
//
// The run rules (run_rules.h) can be turned on for every whole run on it: the same checks the
// fuzz targets make, told to whoever the test chooses (a test failure, an abort).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory_files.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "run_rules.h"

namespace kelpor::test {

struct PortAccess {
    bool is_write = false;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    // The busy loop's iterations in this process before the access (link::busy_loop_ticks),
    // so that the delays between accesses can be counted; not compared.
    std::uint32_t ticks = 0;
    bool operator==(const PortAccess& o) const {
        return is_write == o.is_write && address == o.address && value == o.value;
    }
};

class TestPlatform final : public Platform {
  public:
    TestPlatform();

    // The command as typed after the program name: " /PF1 X.BIN" gives that tail with its CR;
    // an empty string gives a tail of length 0.
    void set_command(std::string_view command);

    // Ends the run from outside the program, as the host does when a signal comes or a device
    // fails (128 + N, 8): a test calls it from a port access or a programmer's call.
    [[noreturn]] void end_run(std::uint8_t code);

    // From now on every whole run on this platform (run_to_exit) is held to the run rules; each
    // broken rule is told to `report`.
    void check_rules(RunRules::Report report);
    RunRules* rules() const { return rules_.get(); }  // nullptr while they are off

    // --- what the test arranges
    std::vector<std::uint8_t> tail;
    std::array<std::uint16_t, 4> ports{0x378, 0x278, 0x3BC, 0x2BC};
    // The chip the user names, or leaves to be found (part: if none is): given to the run that
    // run_to_exit makes, as the host gives --chip to its run.
    const parts::Part* part = &parts::default_part();
    bool find_part = false;
    std::uint32_t xtal_hz = 0;  // its crystal; 0: none named
    FileMap files;
    FileFaults faults;
    int refuse_request = 0;  // refuse the k-th event-wait request (1-based); 0: never
    // An interval ends after this many data-register writes; nullopt: it never ends.
    std::optional<int> interval_writes = 1;
    // When set, asked at each accepted request instead of interval_writes.
    std::function<std::optional<int>()> next_interval;
    // The time in nanoseconds, as a chip on a stepped clock keeps it (ChipBench); clock_ns()
    // reads it, 0 while it is not set.
    std::function<std::uint64_t()> clock;
    // With a clock: every interval ends at the first data-register write once its length has
    // passed on the clock, whatever interval_writes and next_interval say.
    bool intervals_by_clock = false;
    // Requests (1-based) whose intervals are reported as disturbed (ended late).
    std::set<int> disturbed_requests;
    // Where set, the run is the host's --identify on this port (0 for LPT1), not the command's.
    std::optional<std::size_t> identify;
    // Where set, a programmer of its own clock stands behind LPT1 (ports[0]) instead of its
    // lines: programmer() gives it (test_programmer.h).
    Programmer* programmer_at_lpt1 = nullptr;
    std::function<void(std::uint8_t)> data_sink;  // sees each data-register write
    std::function<void()> on_text;                // after each text put on the console
    std::function<std::uint8_t()> status_source;  // answers each status read
    bool log_ports = true;

    // --- what the test observes
    std::string console;
    std::vector<std::string> notes;  // what the program said beside the console
    std::vector<std::string> told;   // the platform's own lines on the console's stream
    std::vector<PortAccess> port_log;
    int event_requests = 0;
    // An interval was requested and has neither ended nor been cancelled.
    bool event_pending() const { return event_ != nullptr; }
    std::vector<std::uint8_t> data_writes() const;  // values written to the data register
    std::optional<std::uint8_t> last_data_write;
    std::optional<std::uint16_t> last_data_port;  // where it went (set before data_sink sees it)

    // --- Platform
    void put_char(std::uint8_t byte) override;
    void put_text(std::span<const std::uint8_t> text) override;
    void note(std::string_view text) override;
    void tell(std::string_view line) override;
    std::optional<FileHandle> create_file(const char* name) override;
    std::optional<FileHandle> open_file(const char* name) override;
    std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                           std::uint16_t count) override;
    std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                            std::uint16_t count) override;
    bool close_file(FileHandle handle) override;
    std::vector<std::uint8_t> command_tail() override { return tail; }
    std::array<std::uint16_t, 4> printer_ports() override { return ports; }
    std::uint32_t crystal_hz() override { return xtal_hz; }
    std::uint64_t clock_ns() override { return clock ? clock() : 0; }
    bool request_event_wait(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) override;
    void cancel_event_wait() override { event_ = nullptr; }
    bool event_wait_disturbed() override { return disturbed_requests.contains(event_requests); }
    void port_out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t address) override;
    Programmer* programmer(std::uint16_t base) override {
        return base == ports[0] ? programmer_at_lpt1 : nullptr;
    }

  protected:
    void on_terminate(std::uint8_t code) override;

  private:
    void end_interval();

    MemoryFiles disk_{files, faults};
    std::unique_ptr<RunRules> rules_;
    std::atomic<std::uint8_t>* event_ = nullptr;
    int writes_left_ = 0;
    std::uint64_t interval_end_ns_ = 0;  // of an interval on the clock
};

// The outcome of one whole run.
struct Outcome {
    int exit_code;             // -1 when the run did not end through an exit
    std::unique_ptr<Run> run;  // the state as the run left it
    const RunState& state() const { return run->state; }
};

// The whole program on the platform, from the start sequence to its exit; held to the run rules
// when the platform checks them.
Outcome run_to_exit(TestPlatform& platform, std::uint16_t cal_target = kelpor::kCalTarget);

}  // namespace kelpor::test

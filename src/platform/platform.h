// The services the program relies on, and nothing else: console, files, termination, the
// command tail, the printer-port table, the chip's crystal, the 10 ms event wait, a clock to
// time port accesses by, byte I/O on the printer port, and the programmer of its own clock
// that stands behind a port, where one does. The part the run is for is not the platform's:
// the run is given it when it is made (Run, run/run_state.h).
//
// Abstract so that the program can run on Linux (src/host/) and on the scriptable test
// platform (tests/support/) alike. The program reaches the outside world only through here.
//
// Failures are reported the way the machine this program was written for reports them: by a
// flag, with no error code. Console output cannot fail: a console that is gone loses the text.
// Port I/O can: a device that fails ends the run inside port_out or port_in, through
// terminate() (exit code 8 on Linux), so that a port access that returns has been done.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/programmer.h"

namespace kelpor {

// Thrown by Platform::terminate so that the run unwinds (files close, devices release) and the
// caller of the program turns it into the process exit code.
struct ProgramExit {
    std::uint8_t code;
};

using FileHandle = std::uint16_t;

// The bit an event wait sets in its event byte when its interval is over: bit 7.
inline constexpr std::uint8_t kEventWaitEnded = 0x80;

class Platform {
  public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    Platform(Platform&&) = delete;
    Platform& operator=(Platform&&) = delete;

    // Console: each byte is on its way to the terminal before the call returns.
    virtual void put_char(std::uint8_t byte) = 0;
    virtual void put_text(std::span<const std::uint8_t> text) = 0;

    // A word for the user beside the console, never on it (stderr on Linux): why a command
    // was refused where the console alone does not say.
    virtual void note(std::string_view /*text*/) {}
    // A line of the platform's own on the console's stream, beside the program's screens: what
    // --identify found. Nothing by default.
    virtual void tell(std::string_view /*line*/) {}
    // The help screen has just gone out: the platform may add, beside the console, where to
    // learn more (its own options). Nothing by default.
    virtual void after_help_screen() {}

    // Files, by NUL-terminated name. nullopt is a failure.
    virtual std::optional<FileHandle> create_file(const char* name) = 0;
    virtual std::optional<FileHandle> open_file(const char* name) = 0;
    // Returns the count read (fewer than asked at end of file).
    virtual std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                                   std::uint16_t count) = 0;
    // Returns the count written; fewer than asked means the medium is full.
    virtual std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                                    std::uint16_t count) = 0;
    // A created file is only in place once it is closed; false means it did not get there.
    virtual bool close_file(FileHandle handle) = 0;

    // Ends the program with the exit code: the platform's own end of a run (on_terminate), then
    // ProgramExit, so that the run unwinds.
    [[noreturn]] void terminate(std::uint8_t code) {
        on_terminate(code);
        throw ProgramExit{code};
    }

    // The command tail: the bytes up to and including the ending CR. Empty means a tail of
    // length 0.
    virtual std::vector<std::uint8_t> command_tail() = 0;

    // I/O bases of LPT1 to LPT4; 0 is an absent port.
    virtual std::array<std::uint16_t, 4> printer_ports() = 0;

    // The crystal the user says the chip runs at, in hertz; 0 where none was named, and the
    // link keeps its calibrated delays.
    virtual std::uint32_t crystal_hz() { return 0; }
    // A monotonic clock in nanoseconds, read only before the first instruction, to time port
    // accesses and RESET's settle (never during a transfer: the link's timing is its busy
    // loop's). A clock that never moves (0) gives no time.
    virtual std::uint64_t clock_ns() = 0;

    // Asks for kEventWaitEnded (bit 7) of `event` to be set once `microseconds` have elapsed:
    // of the program's own running time, where other programs share the processor, so that
    // they do not shorten what the program does in the interval. false: refused.
    virtual bool request_event_wait(std::uint32_t microseconds,
                                    std::atomic<std::uint8_t>& event) = 0;
    // Gives up the pending event wait, if there is one: once this returns, its event byte is
    // not touched again. For a run that ends while an interval is still running.
    virtual void cancel_event_wait() = 0;
    // Once the event wait has ended: whether it ended late (the timer itself was held up), so
    // that the program did more in it than fits in the time asked for. Never, where nothing
    // shares the machine.
    virtual bool event_wait_disturbed() = 0;

    // Port I/O by address: base is a data register, base + 1 a status register. Where the
    // device behind the address fails, the call ends the run (terminate) instead of returning.
    virtual void port_out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t port_in(std::uint16_t address) = 0;

    // Where the platform keeps a log of the instructions (the host's --log): each instruction
    // as it goes on its way, and what came back as its answer is taken, in the order they were
    // sent; a page read's bytes are in `page`. Nothing by default.
    virtual bool logs_instructions() { return false; }
    virtual void instruction_sent(const Instruction& /*instruction*/) {}
    virtual void instruction_sent(const CheckedWrite& /*write*/) {}
    virtual void answer_taken(const Answer& /*answer*/, std::span<const std::uint8_t> /*page*/) {}

    // What the port at `base` takes: its lines (nullptr; port_out and port_in drive them), or
    // whole instructions, through the programmer given. On a port of a programmer, port_out
    // reaches no line and port_in reads all ones; a signal still ends the run at either.
    virtual Programmer* programmer(std::uint16_t /*base*/) { return nullptr; }

  protected:
    // What a platform does when the program ends, before the unwind; nothing by default.
    virtual void on_terminate(std::uint8_t /*code*/) {}
};

}  // namespace kelpor

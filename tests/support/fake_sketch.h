// A stand-in for an Uno running the ArduinoISP sketch, for the tests that need no simulated
// AVR: it serves the sketch's STK500 commands (GET_SYNC, SET_DEVICE, ENTER_PROGMODE, UNIVERSAL,
// LEAVE_PROGMODE, each checked for its CRC_EOP as the sketch checks it) on a pseudo-terminal,
// in a thread of its own, and drives a simulated chip's pins for ENTER_PROGMODE (RESET high,
// its own enable) and each UNIVERSAL as the sketch drives its SPI, the chip on the monotonic
// clock. Its line is at 19200 baud: what a program writes while the terminal is at another speed
// is lost, and so is an answer sent then. It keeps what it was sent, and makes the faults a test
// asks for: silent, starting late, answering late, losing a byte or an answer, an answer out of
// step, a hang-up.
//
//   test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S52")));
//   ... kelpor --chip=at89s52 --lpt1=arduino:<uno.path()> ...
//   uno.stop();  // then commands(), memory(), reset_high()
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "four_byte_programmer.h"
#include "named_parts.h"
#include "sim/chip.h"
#include "sim/clock.h"
#include "stand_in_pty.h"
#include "sys/posix.h"

namespace kelpor::test {

struct SketchFaults {
    bool silent = false;                       // reads everything, answers nothing
    std::chrono::milliseconds starts_after{};  // keeps what comes until then (its LEDs flash)
    int lose_byte = 0;      // the k-th byte received (1-based) is lost on the line
    int hang_up_after = 0;  // once k UNIVERSAL commands are answered, the port goes away
    std::chrono::milliseconds hangs_up_later{};  // that long after the k-th answer, not at once
    bool answers_nosync = false;                 // every command answered 15h (NOSYNC)
    std::chrono::milliseconds answers_late{};    // each answer that long after its command came
    int ends_without_ok = 0;  // the k-th answer (1-based) ends with 11h (FAILED) instead of OK
    // The first command served whose record (commands()) begins so is done, its answer never
    // sent; the sketch then serves on.
    std::string drops_answer_to{};
};

class FakeSketch {
  public:
    explicit FakeSketch(sim::ChipMemory memory, SketchFaults faults = {});
    ~FakeSketch();
    FakeSketch(const FakeSketch&) = delete;
    FakeSketch& operator=(const FakeSketch&) = delete;

    // The terminal a program opens, /dev/pts/N.
    const std::string& path() const { return pty_.path; }
    // Ends the thread; what it kept can be read then.
    void stop();
    // The port goes away (the Arduino unplugged), once this returns.
    void go_away();

    // Once stopped: each command as it was served, "0", "B E1", "P", "V 20 01 23 00", "Q"; "?"
    // for a byte it took for no command.
    std::vector<std::string> commands() const;
    const sim::ChipMemory& memory() { return chip_.memory(); }
    bool reset_high() const { return chip_.pins().reset; }
    // The terminal's settings (its modes and speed), as a program that opens it finds them; to
    // be set while no program has it.
    termios settings() const;
    void set_settings(const termios& settings);
    // The bytes received before the thread had served the commands they belong to, at most at
    // once: what the sketch's receive buffer would have held.
    std::size_t most_waiting() const { return most_waiting_; }
    // Whether the answer SketchFaults::drops_answer_to names has been dropped; while it runs.
    bool dropped_answer() const { return dropped_; }

  private:
    void serve();
    bool serve_one();
    bool at_sketch_speed() const;
    void hang_up();
    void answer(std::vector<std::uint8_t> bytes);

    SketchFaults faults_;
    sim::MonotonicClock clock_;
    sim::Chip chip_;
    FourByteProgrammer<sim::Chip> wire_{chip_};
    StandInPty pty_;
    std::deque<std::uint8_t> in_;
    int received_ = 0, answered_v_ = 0, answers_ = 0;
    bool progmode_ = false;
    std::size_t most_waiting_ = 0;
    std::vector<std::string> commands_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<bool> go_away_{false}, gone_{false};
    std::optional<std::chrono::steady_clock::time_point> hang_up_at_;
    std::thread thread_;
};

// A terminal's settings as a shell leaves them (line editing and echo, at 9600 baud), from
// another's; and whether two settings are the same modes and speed.
termios shell_settings(termios settings);
bool same_settings(const termios& a, const termios& b);

}  // namespace kelpor::test

// A stand-in for an Uno running KELPOR's own firmware, for the tests that need no simulated AVR:
// it serves the firmware's protocol (docs/firmware-protocol.md: HELLO and IDENTITY, POLL and
// STATUS, ACK, BAUD, and the numbered RAISE, BATCH and RELEASE, each answer kept until it is
// acknowledged and sent again after a POLL's STATUS) on a pseudo-terminal, in a thread of its
// own, and drives a simulated chip's pins for each item as the firmware does, the chip on the
// monotonic clock. Its line is at 1,000,000 baud: what a program writes while the terminal is
// at another speed is lost, and so is a frame sent then. The frames are made and read with the
// host's codec (arduino/firmware_frames.h), whose bytes the Uno bench holds to the real
// firmware's. It keeps what it was sent, and makes the faults a test asks for.
//
//   test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S8252")));
//   ... kelpor --lpt1=arduino:<uno.path()> ...
//   uno.stop();  // then requests(), memory(), reset_high()
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arduino/firmware_frames.h"
#include "sim/chip.h"
#include "sim/clock.h"
#include "stand_in_pty.h"
#include "sys/posix.h"
#include "three_byte_programmer.h"

namespace kelpor::test {

namespace firmware = arduino::firmware;

struct FirmwareFaults {
    bool silent = false;                       // reads everything, answers nothing
    std::chrono::milliseconds starts_after{};  // drops what comes until then (a bootloader)
    int stops_after = 0;      // once the k-th request (1-based) is answered, answers nothing more
    int hangs_up_after = 0;   // once the k-th request is answered, the port goes away
    int resets_after = 0;     // once the k-th request is answered, starts again: no session
    int loses_answer = 0;     // the k-th answer is lost on its way (it is kept, and sent again)
    int corrupts_answer = 0;  // the k-th answer goes out with a byte changed (and is kept)
    int loses_request = 0;    // the k-th request frame that comes is lost on its way
    int refuses_request = 0;  // the k-th request is answered MALFORMED, nothing of it done
    std::uint8_t major = 1;   // IDENTITY's version
};

class FakeFirmware {
  public:
    explicit FakeFirmware(sim::ChipMemory memory, FirmwareFaults faults = {});
    ~FakeFirmware();
    FakeFirmware(const FakeFirmware&) = delete;
    FakeFirmware& operator=(const FakeFirmware&) = delete;

    const std::string& path() const { return pty_.path; }
    // Ends the thread; what it kept can be read then.
    void stop();

    // Once stopped: each frame served, "HELLO 17", "POLL", "RAISE 0", "BATCH 1", "RELEASE 2"
    // (a request with its number, once done); "?" for a frame that failed its check.
    std::vector<std::string> requests() const { return requests_; }
    // The code addresses each byte write went to, in the order done.
    std::vector<std::uint16_t> writes() const { return writes_; }
    const sim::ChipMemory& memory() { return chip_.memory(); }
    bool reset_high() const { return chip_.pins().reset; }

  private:
    struct Frame {
        firmware::Kind kind;
        std::uint8_t seq, ack;
        std::vector<std::uint8_t> payload;
    };

    void serve();
    void take(const Frame& frame);
    std::vector<std::uint8_t> identity(std::uint8_t session, std::uint8_t expected) const;
    void hello(std::uint8_t session);
    void poll(std::uint8_t token);
    void request(const Frame& frame);
    void answer(firmware::Kind kind, std::uint8_t seq, firmware::Result result,
                std::vector<std::uint8_t> data);
    std::optional<std::vector<std::uint8_t>> batch(const std::vector<std::uint8_t>& items);
    std::uint8_t run(std::uint8_t form, const std::uint8_t*& sent, std::uint16_t page,
                     std::vector<std::uint8_t>& page_in);
    void send(std::vector<std::uint8_t> body);
    void status(std::uint8_t token);
    bool at_line_speed() const;
    void let_go();

    FirmwareFaults faults_;
    sim::MonotonicClock clock_;
    sim::Chip chip_;
    ThreeByteProgrammer<sim::Chip> wire_{chip_};
    StandInPty pty_;
    firmware::FrameDecoder decoder_;
    std::uint8_t session_ = 0, expected_ = 0;
    bool reported_ = false, write_failed_ = false, stopped_ = false, gone_ = false;
    std::uint16_t bad_ = 0, dropped_ = 0;
    // The answers not acknowledged, oldest first, with their numbers.
    std::deque<std::pair<std::uint8_t, std::vector<std::uint8_t>>> kept_;
    int requests_seen_ = 0, answered_ = 0, answers_sent_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::uint16_t> writes_;
    std::unique_ptr<sim::PinObserver> record_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kelpor::test

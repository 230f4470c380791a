// The host's side of KELPOR's firmware protocol (docs/firmware-protocol.md) over a serial line:
// a session opened by HELLO, instructions and checked writes gathered into BATCH requests and
// kept on their way within the firmware's window, answers taken in order and acknowledged, and
// the protocol's recovery: a frame that fails its check, an answer out of order or a silence
// gets a POLL; its STATUS says which request the firmware takes next, and those from there on
// are sent again, while the firmware sends again every answer not yet acknowledged. The firmware
// drops a request it has taken already, so that nothing is done twice.
//
//   FirmwareSession session(line);
//   session.hello(2s);
//   session.raise(setup);
//   session.send(instruction);  // as many as the caller likes before the answers
//   firmware::ItemAnswer a = session.answer();
//   session.release();
//
// Where the firmware stops answering, starts again (a reset, or a session it ended after 10 s
// without the host: what it had not answered may or may not have been done) or refuses a
// request, a call throws device::DeviceError saying so; where a signal cuts a wait short, it
// throws device::Interrupted, and the session may be used on (to let the lines go). Under a
// limit (set_limit) every wait rides over signals and a call that would go past the limit throws
// DeviceError instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "arduino/firmware_frames.h"
#include "arduino/serial_line.h"

namespace kelpor::arduino {

class FirmwareSession {
  public:
    // What the recovery did, for the tests, the figures and a note on the line.
    struct Counts {
        std::size_t polls = 0;       // POLLs sent
        std::size_t sent_again = 0;  // requests sent again after a STATUS
        // Frames from the firmware that failed their check, but those a POLL cut short.
        std::size_t bad_frames = 0;
        std::size_t duplicates = 0;  // answers that came again, already taken
        std::size_t requests = 0;    // requests sent, once each
    };

    // Over `line`, at the firmware's rate; a batch of at most `most_items` items, so that the
    // next batch is on its way while one runs.
    explicit FirmwareSession(SerialLine& line, std::size_t most_items = 32);

    // One HELLO of a new session, its IDENTITY listened for up to `listen` (a HELLO again at
    // once where the firmware has just started): whether it came. For finding whether the
    // firmware answers; nothing is thrown for silence.
    bool try_hello(std::chrono::milliseconds listen);
    // HELLO, again and again, until the firmware's IDENTITY comes within `limit`: a new
    // session, nothing on its way.
    const firmware::Identity& hello(std::chrono::milliseconds limit);
    // BAUD once nothing is on its way, then the line's own speed, checked by a POLL at it.
    // Throws where the firmware refuses the rate or the line does not carry it; the line is
    // then back at the rate it was.
    void change_baud(std::uint32_t baud);

    void raise(const firmware::Setup& setup);
    void send(const Instruction& instruction);
    void send(const CheckedWrite& write);
    void hold(std::uint32_t microseconds);
    // The items gathered so far sent now, in a request of their own.
    void flush();
    // The oldest answer of an instruction or checked write sent, waiting for it.
    firmware::ItemAnswer answer();
    // Every request answered.
    void finish();
    // RELEASE, and every request answered.
    void release();
    // A POLL's STATUS (every request answered first).
    firmware::Status status();

    // Every wait rides over signals and ends by `by` (DeviceError past it); nullopt: waits end
    // on a signal, without a limit of their own.
    void set_limit(std::optional<Clock::time_point> by) { limit_ = by; }

    // Bytes onto the line as they are, outside the protocol; the number the next request
    // will have, and the last answer taken, for a test that makes frames of its own.
    void write_raw(std::span<const std::uint8_t> bytes);
    std::uint8_t next_seq() const { return next_seq_; }
    std::uint8_t last_answer() const { return ack_; }
    bool in_session() const;
    bool idle() const { return on_the_way_.empty() && (!open_ || open_->empty()); }
    const Counts& counts() const { return counts_; }
    const firmware::Identity& identity() const { return identity_; }

  private:
    struct Sent {
        firmware::Kind kind;
        std::uint8_t seq;
        std::vector<std::uint8_t> payload;
        std::optional<firmware::Batch> batch;
        std::size_t request_cost, answer_cost;
        std::uint64_t longest_us;
    };

    void forget();
    void greet(Clock::time_point until);
    bool baud_answered(std::uint32_t baud);
    bool line_carries();
    template <typename Item>
    void add(const Item& item);
    void submit(firmware::Kind kind, std::vector<std::uint8_t> payload,
                std::optional<firmware::Batch> batch);
    bool room_for(std::size_t request_cost, std::size_t answer_cost) const;
    void write_frame(firmware::Kind kind, std::uint8_t seq, std::span<const std::uint8_t> payload);

    // Reads what the line brings until `deadline` at the most (returning once something came),
    // and acts on it.
    void pump(Clock::time_point deadline);
    void pump_a_while();
    void take(const firmware::FrameDecoder::Frame& frame);
    void take(const firmware::Answer& answer);
    void take(const firmware::Status& status);
    void keep_watch();
    void poll();
    void send_again_from(std::uint8_t expected);
    void owe_nothing();
    [[noreturn]] void started_again() const;

    SerialLine& line_;
    std::size_t most_items_;
    firmware::FrameDecoder decoder_;
    firmware::Identity identity_;
    std::uint8_t session_ = 0;
    std::optional<firmware::BaudAnswer> baud_answer_;
    std::optional<firmware::Status> status_;
    std::optional<Clock::time_point> limit_;

    std::optional<firmware::Batch> open_;  // items not yet sent
    std::deque<Sent> on_the_way_;
    std::deque<firmware::ItemAnswer> answers_;
    std::uint8_t next_seq_ = 0;
    std::uint8_t ack_ = 0xFF;
    bool ack_owed_ = false;
    std::size_t requests_cost_ = 0, answers_cost_ = 0;
    std::uint32_t bit_ns_ = 0;  // a bit on the lines at the phases raised

    std::optional<std::uint8_t> awaited_token_;  // a POLL's, until its STATUS
    std::uint8_t last_token_ = 0;
    std::size_t unanswered_polls_ = 0;
    Clock::time_point polled_at_{}, heard_at_{}, progress_at_{}, sent_again_at_{};
    std::optional<std::uint8_t> sent_again_from_;
    Counts counts_;
};

}  // namespace kelpor::arduino

// The frames of KELPOR's own firmware for an Arduino (firmware/, docs/firmware-protocol.md),
// on the host's side: CRC-16/ARC, the framing (a body between two C0h, C0h and DBh escaped),
// the bodies of each control and request, a batch of items and the layout of its answer, and
// what the firmware sends back. Pure: bytes in, bytes out; no line, no time.
//
// A host keeps to the firmware's window, as the protocol document says: a request costs the
// firmware's receive buffer its body and a byte (request_cost) until its answer comes, an
// answer costs the send buffer its body and two bytes (answer_cost) until the host has
// acknowledged it, and at most kMostInFlight requests are on their way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/programmer.h"

namespace kelpor::arduino::firmware {

inline constexpr std::uint8_t kEnd = 0xC0, kEsc = 0xDB, kEscEnd = 0xDC, kEscEsc = 0xDD;
inline constexpr std::size_t kCrcBytes = 2;
inline constexpr std::size_t kHostHeader = 3;    // kind, seq, ack
inline constexpr std::size_t kAnswerHeader = 3;  // kind, seq, result
inline constexpr std::size_t kMostInFlight = 64;
inline constexpr std::uint32_t kBootBaud = 1000000;

enum class Kind : std::uint8_t {
    hello = 0x01,
    poll = 0x02,
    ack = 0x03,
    baud = 0x04,
    raise = 0x10,
    batch = 0x11,
    release = 0x12,
    identity = 0x81,
    status = 0x82,
    baud_answer = 0x84,
};
inline constexpr std::uint8_t kAnswerBit = 0x80;

enum class Result : std::uint8_t { done = 0x00, malformed = 0x01, unknown = 0x02 };
enum class BaudResult : std::uint8_t { switching = 0x00, off_rate = 0x01, busy = 0x02 };

// CRC-16/ARC (polynomial 8005h reflected, initial 0, no final xor) of `bytes`, on from `crc`.
std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// The body with its CRC (low byte first), escaped, between two ENDs: the bytes on the line.
std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> body);

// Takes the line's bytes as they come and gives each frame as it ends: its body without the
// CRC where it checks out, or a frame that does not (a bad escape, too short, a CRC that
// fails). Empty frames (two ENDs together) give nothing.
class FrameDecoder {
  public:
    struct Frame {
        bool good;
        std::vector<std::uint8_t> body;
    };
    std::vector<Frame> feed(std::span<const std::uint8_t> bytes);

  private:
    std::vector<std::uint8_t> body_;
    bool escape_ = false;
    bool bad_ = false;
};

// The items of a batch are the programmer's own (platform/programmer.h): an Instruction of any
// length up to four bytes, its clocked-in bytes not sent, and a CheckedWrite, whose wait before
// the first read-back goes in whole microseconds, rounded up.

// What the lines are given by RAISE: RESET's level, its settle, each SCK phase in cycles of
// the firmware's clock (at least).
struct Setup {
    bool reset_active_high = true;
    std::uint32_t settle_us = 0;
    std::uint16_t low_cycles = 0;
    std::uint16_t high_send_cycles = 0;
    std::uint16_t high_receive_cycles = 0;
};

// The cycles of a clock of `clock_hz` that last at least `ns`, up to 65535.
std::uint16_t cycles_of(std::uint32_t ns, std::uint32_t clock_hz);

// What one item of a batch answered.
struct ItemAnswer {
    std::uint8_t byte = 0;   // the last byte clocked in (a page's last)
    bool matched = true;     // of a checked write
    bool skipped = false;    // of a checked write after one that failed
    std::uint8_t tries = 0;  // of a checked write: its read-backs (up to 63)
    std::vector<std::uint8_t> page;
};

// The items of one BATCH: built within the firmware's sizes, then split its answer by them.
class Batch {
  public:
    // A batch of at most `max_payload` bytes whose answer holds at most `max_answer` data.
    Batch(std::size_t max_payload, std::size_t max_answer)
        : max_payload_(max_payload), max_answer_(max_answer) {}

    // Each adds the item where it fits and says whether it did. Instructions of one form that
    // follow one another go as one ITEM_SEQUENCE, checked writes shaped as the one before as
    // ITEM_WRITE_AGAIN.
    bool add(const Instruction& instruction);
    bool add(const CheckedWrite& write);
    bool add_hold(std::uint32_t microseconds);

    bool empty() const { return shapes_.empty(); }
    std::size_t items() const { return shapes_.size(); }
    const std::vector<std::uint8_t>& payload() const { return payload_; }
    std::size_t answer_length() const { return answer_length_; }
    // The longest the firmware may take over it, at bits of `bit_ns` (a rough bound).
    std::uint64_t longest_us(std::uint32_t bit_ns) const;

    // The answer's data split into one answer per instruction and checked write, in order (a
    // hold answers nothing); nullopt where its length is not the batch's.
    std::optional<std::vector<ItemAnswer>> split(std::span<const std::uint8_t> data) const;

  private:
    enum class ItemKind : std::uint8_t { instruction, checked_write, hold };
    struct Shape {
        ItemKind kind;
        bool answers_byte;
        std::uint16_t page;
        std::uint32_t hold_us;
        std::uint32_t bits;  // sent and clocked, read-backs counted in full
    };
    // Whether `bytes` more of payload and `answers` more bytes of answer fit the frames.
    bool fits(std::size_t bytes, std::size_t answers) const;
    // An item taken: its shape kept and its answer counted.
    void count(const Shape& shape, std::size_t answers);
    bool append(const std::vector<std::uint8_t>& item, const Shape& shape, std::size_t answers);

    // What makes a checked write of the same shape an ITEM_WRITE_AGAIN: its write's and
    // read-back's form bytes, its read-backs and its wait.
    struct WriteShape {
        std::uint8_t write_form, read_form, read_backs;
        std::uint16_t first_read_back_us;
        bool operator==(const WriteShape&) const = default;
    };
    std::optional<WriteShape> last_write_;
    // Where the last item begins, where it is an instruction without a page or a sequence of
    // them: the next instruction of its form joins it (ITEM_SEQUENCE).
    std::optional<std::size_t> last_instruction_;
    bool join(const Instruction& instruction, std::uint8_t form, const Shape& shape,
              std::size_t answers);

    std::size_t max_payload_, max_answer_;
    std::vector<std::uint8_t> payload_;
    std::vector<Shape> shapes_;
    std::size_t answer_length_ = 0;
};

// The body of a host frame, without its CRC: kind, seq, ack, payload.
std::vector<std::uint8_t> host_body(Kind kind, std::uint8_t seq, std::uint8_t ack,
                                    std::span<const std::uint8_t> payload = {});
std::vector<std::uint8_t> raise_payload(const Setup& setup);
std::vector<std::uint8_t> baud_payload(std::uint32_t baud);

// What a request costs the firmware's receive buffer until its answer comes, and what its
// answer costs the send buffer until acknowledged: from the body without CRC, and the answer's
// data length.
std::size_t request_cost(std::size_t body_length);
std::size_t answer_cost(std::size_t data_length);

// What the firmware sends.
struct Identity {
    std::uint8_t session = 0;  // 0: unasked, after a reset
    std::string name;          // "KELPOR"
    std::uint8_t major = 0, minor = 0;
    std::uint32_t clock_hz = 0;
    std::uint16_t rx_buffer = 0, tx_buffer = 0, max_request = 0, max_answer = 0;
    // The next request the session takes: 0 for a session just begun, more where a HELLO
    // named the session in progress.
    std::uint8_t expected = 0;
};
struct Status {
    std::uint8_t session = 0;
    std::uint8_t token = 0;     // the POLL's; 0: sent for a gap in the requests
    std::uint8_t expected = 0;  // the next request it takes
    std::uint16_t bad = 0;      // frames that failed their check since the session began
    std::uint16_t dropped = 0;  // checked frames out of order (or with no session)
};
struct BaudAnswer {
    std::uint8_t session = 0;
    BaudResult result = BaudResult::off_rate;
    std::uint32_t baud = 0;  // the rate it switches to, or keeps
};
struct Answer {
    Kind request = Kind::batch;
    std::uint8_t seq = 0;
    Result result = Result::done;
    std::vector<std::uint8_t> data;
};
using Incoming = std::variant<Identity, Status, BaudAnswer, Answer>;

// A checked body (without CRC) from the firmware; nullopt for one of no known layout.
std::optional<Incoming> parse_incoming(std::span<const std::uint8_t> body);

}  // namespace kelpor::arduino::firmware

/*
 * Turns requests into the bytes of the serial line, and the firmware's bytes back into typed
 * values, with no I/O of its own. Outgoing, host_body puts the header before a payload and
 * encode_frame adds CRC and escapes; incoming, FrameDecoder::feed gives checked bodies, which
 * parse_incoming sorts by their first byte. A Batch keeps two records in step: the payload bytes,
 * and a Shape per item, by which split later cuts up an answer that carries no marks between its
 * items. Numbers of several bytes go low byte first.
 */
#include "arduino/firmware_frames.h"

#include <algorithm>
#include <bit>

namespace kelpor::arduino::firmware {
namespace {

constexpr std::uint8_t kItemInstruction = 0x01, kItemCheckedWrite = 0x02, kItemHold = 0x03,
                       kItemWriteAgain = 0x04, kItemSequence = 0x05;
// A sequence's count is a single byte, so a longer run goes on in a new item.
constexpr std::size_t kLongestSequence = 255;
// The form byte holds the length in bits 0 to 2, this flag in bit 3 and the mask of clocked-in
// bytes in bits 4 to 7.
constexpr std::uint8_t kFormPage = 0x08;
constexpr int kClockedShift = 4;
constexpr std::uint8_t kWriteSkipped = 0x80, kWriteMismatched = 0x40, kWriteTries = 0x3F;
constexpr std::uint8_t kRaiseActiveHigh = 0x01;
// Lengths of whole bodies, with the kind byte and without the CRC.
constexpr std::size_t kIdentityLength = 23, kStatusLength = 8, kBaudAnswerLength = 7;
constexpr std::size_t kNameLength = 6;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Neither this nor get32 checks the length: the parsers test the body's size before they call
// them.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return get16(bytes, at) | (static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16);
}

void put_escaped(std::vector<std::uint8_t>& out, std::uint8_t byte) {
    if (byte == kEnd) {
        out.insert(out.end(), {kEsc, kEscEnd});
    } else if (byte == kEsc) {
        out.insert(out.end(), {kEsc, kEscEsc});
    } else {
        out.push_back(byte);
    }
}

// The mask may name only bytes that the instruction has: with length 2, a mask of 100b leaves 4 >>
// 2 = 1 and is refused. Length 0 passes only where the caller allows it, as for the write half of
// a checked write.
bool well_formed(const Instruction& instruction, bool may_be_empty) {
    if (instruction.length == 0) return may_be_empty && instruction.clocked_in == 0;
    return instruction.length <= 4 && (instruction.clocked_in >> instruction.length) == 0;
}

// Four bytes with the last clocked in (mask 1000b) and no page give 04h | 80h = 84h.
std::uint8_t form_of(const Instruction& instruction) {
    return static_cast<std::uint8_t>(instruction.length |
                                     (instruction.page_in != 0 ? kFormPage : 0) |
                                     (instruction.clocked_in << kClockedShift));
}

void put_sent(std::vector<std::uint8_t>& out, const Instruction& instruction) {
    for (std::size_t i = 0; i < instruction.length; ++i)
        if (((instruction.clocked_in >> i) & 1U) == 0) out.push_back(instruction.bytes[i]);
}

// The form byte and the bytes sent: the instruction as an item carries it.
void put_instruction(std::vector<std::uint8_t>& out, const Instruction& instruction) {
    out.push_back(form_of(instruction));
    put_sent(out, instruction);
    if (instruction.page_in != 0) put16(out, instruction.page_in);
}

// The wait before a checked write's first read-back, in whole microseconds: no sooner than asked.
std::uint16_t first_read_back_us(const CheckedWrite& write) {
    // Adding 999 rounds up: 2500 ns gives 3499 / 1000 = 3 us.
    const std::uint32_t us = (write.first_read_back_ns + 999) / 1000;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(us, 0xFFFF));
}

std::optional<Incoming> parse_identity(std::span<const std::uint8_t> body) {
    // A longer identity is taken and its rest ignored, whereas a status and a baud answer must
    // have their exact length.
    if (body.size() < kIdentityLength) return std::nullopt;
    Identity identity;
    identity.session = body[1];
    identity.name.assign(body.begin() + 2, body.begin() + 2 + kNameLength);
    identity.major = body[8];
    identity.minor = body[9];
    identity.clock_hz = get32(body, 10);
    identity.rx_buffer = get16(body, 14);
    identity.tx_buffer = get16(body, 16);
    identity.max_request = get16(body, 18);
    identity.max_answer = get16(body, 20);
    identity.expected = body[22];
    return identity;
}

std::optional<Incoming> parse_status(std::span<const std::uint8_t> body) {
    if (body.size() != kStatusLength) return std::nullopt;
    return Status{body[1], body[2], body[3], get16(body, 4), get16(body, 6)};
}

std::optional<Incoming> parse_baud_answer(std::span<const std::uint8_t> body) {
    // The result is tested before the cast, so that BaudResult holds one of its three named
    // values.
    if (body.size() != kBaudAnswerLength || body[2] > 2) return std::nullopt;
    return BaudAnswer{body[1], static_cast<BaudResult>(body[2]), get32(body, 3)};
}

std::optional<Incoming> parse_answer(std::span<const std::uint8_t> body) {
    // Reading body[0] ahead of the length test relies on parse_incoming having turned away an
    // empty body.
    const auto request = static_cast<std::uint8_t>(body[0] & ~kAnswerBit);
    if (body.size() < kAnswerHeader || (body[0] & kAnswerBit) == 0 ||
        (request != static_cast<std::uint8_t>(Kind::raise) &&
         request != static_cast<std::uint8_t>(Kind::batch) &&
         request != static_cast<std::uint8_t>(Kind::release)) ||
        body[2] > static_cast<std::uint8_t>(Result::unknown))
        return std::nullopt;
    return Answer{static_cast<Kind>(request), body[1], static_cast<Result>(body[2]),
                  std::vector<std::uint8_t>(body.begin() + kAnswerHeader, body.end())};
}

}  // namespace

// Works bit by bit, low bit first. Run over a body followed by its own CRC, low byte first, it
// comes to 0, which is how feed checks a frame.
std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out{kEnd};
    // The 6 covers both ENDs and a CRC whose two bytes are both escaped; the eighth is a guess at
    // the body's escapes, and a body with more just makes the vector grow.
    out.reserve(body.size() + body.size() / 8 + 6);
    for (const std::uint8_t byte : body) put_escaped(out, byte);
    const std::uint16_t crc = crc16_arc(body);
    // The CRC is taken over the unescaped body, but its own bytes can be C0h or DBh too, so they
    // are escaped alike.
    put_escaped(out, static_cast<std::uint8_t>(crc));
    put_escaped(out, static_cast<std::uint8_t>(crc >> 8));
    out.push_back(kEnd);
    return out;
}

// The state outlives the call, so a frame may arrive split at any byte, even between an escape and
// the byte it escapes.
std::vector<FrameDecoder::Frame> FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Frame> frames;
    for (std::uint8_t byte : bytes) {
        if (byte == kEnd) {
            if (!body_.empty() || bad_) {
                // An escape still open at the END means that the frame was cut short. The shortest
                // good frame is a kind byte and its CRC.
                const bool good =
                    !bad_ && !escape_ && body_.size() >= 1 + kCrcBytes && crc16_arc(body_) == 0;
                if (good) body_.erase(body_.end() - kCrcBytes, body_.end());
                frames.push_back({good, std::move(body_)});
            }
            body_.clear();
            escape_ = bad_ = false;
            continue;
        }
        if (escape_) {
            escape_ = false;
            // The frame is only marked as bad here and is reported once, when its END comes.
            if (byte != kEscEnd && byte != kEscEsc) bad_ = true;
            byte = byte == kEscEnd ? kEnd : kEsc;
        } else if (byte == kEsc) {
            escape_ = true;
            continue;
        }
        body_.push_back(byte);
    }
    return frames;
}

std::uint16_t cycles_of(std::uint32_t ns, std::uint32_t clock_hz) {
    // Rounded up, so a phase is never shorter than asked below the cap: 100 ns at 16 MHz is 1.6
    // cycles and gives 2. The 64-bit product cannot overflow for any two 32-bit factors.
    const std::uint64_t cycles = (std::uint64_t{ns} * clock_hz + 999999999U) / 1000000000U;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(cycles, 0xFFFF));
}

bool Batch::fits(std::size_t bytes, std::size_t answers) const {
    return payload_.size() + bytes <= max_payload_ && answer_length_ + answers <= max_answer_;
}

void Batch::count(const Shape& shape, std::size_t answers) {
    shapes_.push_back(shape);
    answer_length_ += answers;
}

// Room is tested before anything changes, so a refused item leaves the batch as it was and can be
// offered to the next one.
bool Batch::append(const std::vector<std::uint8_t>& item, const Shape& shape, std::size_t answers) {
    if (!fits(item.size(), answers)) return false;
    payload_.insert(payload_.end(), item.begin(), item.end());
    count(shape, answers);
    return true;
}

// The instruction joined to the last item, an instruction or a sequence of its form: the
// first join makes the instruction a sequence of two.
bool Batch::join(const Instruction& instruction, std::uint8_t form, const Shape& shape,
                 std::size_t answers) {
    // An item starts with its kind and form, and a sequence has its count third. The caller has
    // made sure that last_instruction_ is set.
    const std::size_t at = *last_instruction_;
    const bool sequence = payload_[at] == kItemSequence;
    if (payload_[at + 1] != form || (sequence && payload_[at + 2] == kLongestSequence))
        return false;
    std::vector<std::uint8_t> sent;
    put_sent(sent, instruction);
    if (!fits(sent.size() + (sequence ? 0 : 1), answers)) return false;
    if (sequence) {
        ++payload_[at + 2];
    } else {
        // 01 form a b, joined by c d, becomes 05 form 02 a b c d. That inserted count is the extra
        // byte asked of fits above. The item's start does not move, so last_instruction_ stays
        // right for the next join.
        payload_[at] = kItemSequence;
        payload_.insert(payload_.begin() + static_cast<std::ptrdiff_t>(at + 2), 2);
    }
    payload_.insert(payload_.end(), sent.begin(), sent.end());
    count(shape, answers);
    return true;
}

bool Batch::add(const Instruction& instruction) {
    if (!well_formed(instruction, false)) return false;
    const bool answers_byte = instruction.clocked_in != 0;
    const Shape shape{ItemKind::instruction, answers_byte, instruction.page_in, 0,
                      8U * (instruction.length + instruction.page_in)};
    const std::size_t answers = (answers_byte ? 1U : 0U) + instruction.page_in;
    const std::uint8_t form = form_of(instruction);
    // An instruction with a page is never joined, since a sequence carries one form and then
    // nothing but sent bytes.
    if (instruction.page_in == 0 && last_instruction_) {
        if (join(instruction, form, shape, answers)) return true;
    }
    std::vector<std::uint8_t> item{kItemInstruction};
    put_instruction(item, instruction);
    // Taken before append lengthens the payload: this is where the new item will begin.
    const std::size_t at = payload_.size();
    if (!append(item, shape, answers)) return false;
    last_instruction_.reset();
    if (instruction.page_in == 0) last_instruction_ = at;
    return true;
}

bool Batch::add(const CheckedWrite& write) {
    const Instruction& back = write.read_back;
    const std::uint16_t wait_us = first_read_back_us(write);
    // The read-back has to clock a byte in, or there would be nothing to compare with the expected
    // one. The write itself may be empty, which leaves a pure check.
    if (!well_formed(write.write, true) || write.write.page_in != 0 || !well_formed(back, false) ||
        back.clocked_in == 0 || back.page_in != 0 || write.read_backs == 0)
        return false;
    // The expected byte is not part of the shape, so writes that differ only in data still count
    // as alike, and both item kinds carry it.
    const WriteShape shaped{form_of(write.write), form_of(back), write.read_backs, wait_us};
    std::vector<std::uint8_t> item;
    if (last_write_ == shaped) {
        item.push_back(kItemWriteAgain);
        put_sent(item, write.write);
        put_sent(item, back);
        item.push_back(write.expected);
    } else {
        item.push_back(kItemCheckedWrite);
        put_instruction(item, write.write);
        put_instruction(item, back);
        item.push_back(write.expected);
        item.push_back(write.read_backs);
        put16(item, wait_us);
    }
    const Shape shape{ItemKind::checked_write, true, 0, wait_us,
                      8U * (write.write.length + std::uint32_t{write.read_backs} * back.length)};
    if (!append(item, shape, 2)) return false;
    // Set only once the item is in the payload, since a later short form leans on it. Instructions
    // and holds in between leave it standing; a new Batch starts without one.
    last_write_ = shaped;
    last_instruction_.reset();
    return true;
}

bool Batch::add_hold(std::uint32_t microseconds) {
    std::vector<std::uint8_t> item{kItemHold};
    put32(item, microseconds);
    if (!append(item, {ItemKind::hold, false, 0, microseconds, 0}, 0)) return false;
    // Without this a later instruction would join a sequence that lies before the hold, and so run
    // ahead of the wait.
    last_instruction_.reset();
    return true;
}

// Adds up holds and clocked bits: 32 bits at 1000 ns count as 32 us. A checked write counts its
// first wait once and its read-backs as if all were needed.
std::uint64_t Batch::longest_us(std::uint32_t bit_ns) const {
    std::uint64_t us = 0;
    for (const Shape& shape : shapes_)
        us += shape.hold_us + std::uint64_t{shape.bits} * bit_ns / 1000;
    return us;
}

std::optional<std::vector<ItemAnswer>> Batch::split(std::span<const std::uint8_t> data) const {
    // This one test covers the indexing below, because answer_length_ is the sum of what the
    // shapes take from the data.
    if (data.size() != answer_length_) return std::nullopt;
    std::vector<ItemAnswer> answers;
    std::size_t at = 0;
    for (const Shape& shape : shapes_) {
        if (shape.kind == ItemKind::hold) continue;
        ItemAnswer answer;
        if (shape.kind == ItemKind::checked_write) {
            const std::uint8_t state = data[at];
            answer.skipped = (state & kWriteSkipped) != 0;
            // A skipped write is not matched either, so a caller that looks only at matched still
            // sees that it was not confirmed.
            answer.matched = (state & (kWriteSkipped | kWriteMismatched)) == 0;
            answer.tries = state & kWriteTries;
            answer.byte = data[at + 1];
            at += 2;
        } else {
            if (shape.answers_byte) answer.byte = data[at++];
            answer.page.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + shape.page));
            at += shape.page;
            // For a page, byte repeats the page's last byte and replaces one clocked in by the
            // instruction itself.
            if (shape.page != 0) answer.byte = answer.page.back();
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

std::vector<std::uint8_t> host_body(Kind kind, std::uint8_t seq, std::uint8_t ack,
                                    std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> body(kHostHeader + payload.size());
    body[0] = static_cast<std::uint8_t>(kind);
    body[1] = seq;
    body[2] = ack;
    std::copy(payload.begin(), payload.end(), body.begin() + kHostHeader);
    return body;
}

std::vector<std::uint8_t> raise_payload(const Setup& setup) {
    // The order and widths are the layout on the line: flags in one byte, the settle in four, then
    // three phases of two bytes each, 11 bytes in all.
    std::vector<std::uint8_t> payload{setup.reset_active_high ? kRaiseActiveHigh : std::uint8_t{0}};
    put32(payload, setup.settle_us);
    put16(payload, setup.low_cycles);
    put16(payload, setup.high_send_cycles);
    put16(payload, setup.high_receive_cycles);
    return payload;
}

std::vector<std::uint8_t> baud_payload(std::uint32_t baud) {
    std::vector<std::uint8_t> payload;
    put32(payload, baud);
    return payload;
}

std::size_t request_cost(std::size_t body_length) { return body_length + kCrcBytes + 1; }

// A raise or release is answered without data and costs 3 + 0 + 2 + 2 = 7 bytes; a batch answering
// 260 bytes costs 267.
std::size_t answer_cost(std::size_t data_length) {
    return kAnswerHeader + data_length + kCrcBytes + 2;
}

std::optional<Incoming> parse_incoming(std::span<const std::uint8_t> body) {
    if (body.empty()) return std::nullopt;
    switch (body[0]) {
        case static_cast<std::uint8_t>(Kind::identity):
            return parse_identity(body);
        case static_cast<std::uint8_t>(Kind::status):
            return parse_status(body);
        case static_cast<std::uint8_t>(Kind::baud_answer):
            return parse_baud_answer(body);
        // Answers have no cases of their own: parse_answer strips the answer bit and takes 90h,
        // 91h and 92h, refusing any other kind.
        default:
            return parse_answer(body);
    }
}

}  // namespace kelpor::arduino::firmware

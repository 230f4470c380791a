/*
 * Answers a host's frames on a pseudo-terminal from a thread of its own, driving a simulated chip
 * as the requests ask. serve() decodes what was read and hands each good frame to take(), which
 * drops the acknowledged answers and sends the frame on by its kind. A numbered request passes the
 * order check in request(), batch() turns its items into pin traffic through run(), and answer()
 * keeps the result before sending it, so that a later POLL can fetch it again. The faults are
 * applied at fixed counts along this path. The thread changes the records without a lock, so a
 * test calls stop() before it reads them.
 */
#include "fake_firmware.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "sim/instruction.h"

namespace kelpor::test {
namespace {

using firmware::Kind;
using firmware::Result;

constexpr std::uint8_t kItemInstruction = 0x01, kItemCheckedWrite = 0x02, kItemHold = 0x03,
                       kItemWriteAgain = 0x04, kItemSequence = 0x05;
// A form byte holds the number of bytes in its low three bits and the page flag in bit 3; bits 4
// and up say which bytes are clocked in, bit 4 for the first. 0x84 is four bytes, the fourth of
// them clocked in.
constexpr std::uint8_t kFormLength = 0x07, kFormPage = 0x08;
// Flags of a checked write's first result byte, above the six bits that count the tries.
constexpr std::uint8_t kSkipped = 0x80, kMismatched = 0x40;

std::uint16_t get16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Low half first, as put32() writes it: 40 42 0F 00 reads as 1000000.
std::uint32_t get32(const std::uint8_t* at) {
    return get16(at) | (static_cast<std::uint32_t>(get16(at + 2)) << 16);
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The bytes an instruction of `form` sends (those it clocks in are not in the request).
std::size_t sent_by(std::uint8_t form) {
    // For 0x84 the loop sees bits 4 to 7 and only bit 7 is set, so three bytes are sent.
    std::size_t sent = 0;
    for (std::size_t i = 0; i < (form & kFormLength); ++i)
        if (((static_cast<unsigned>(form) >> (4 + i)) & 1U) == 0) ++sent;
    return sent;
}

void sleep_us(std::uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Each code write the chip executed, by address.
class WriteRecord final : public sim::PinObserver {
  public:
    explicit WriteRecord(std::vector<std::uint16_t>& writes) : writes_(writes) {}
    void instruction_decoded(const sim::Instruction& in) override {
        if (in.executed && in.kind == sim::Instruction::Kind::write && in.space == sim::Space::code)
            writes_.push_back(in.address);
    }

  private:
    // A reference to the firmware's own list, which must outlive this observer.
    std::vector<std::uint16_t>& writes_;
};

}  // namespace

FakeFirmware::FakeFirmware(sim::ChipMemory memory, FirmwareFaults faults)
    : faults_(faults),
      chip_(clock_, sim::ChipConfig{}, std::move(memory)),
      pty_("the fake firmware") {
    record_ = std::make_unique<WriteRecord>(writes_);
    chip_.subscribe(*record_);
    // Started last: serve() uses the chip, the terminal and the decoder at once, and the observer
    // must be subscribed before the first instruction.
    thread_ = std::thread([this] { serve(); });
}

FakeFirmware::~FakeFirmware() { stop(); }

// May be called again, as the destructor does: a joined thread is no longer joinable. The thread
// sees the flag after its current wait of at most 5 ms and whatever frames it is still serving.
void FakeFirmware::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// The speed is read from the slave end, where the host sets it. A failed read counts as the wrong
// speed.
bool FakeFirmware::at_line_speed() const {
    termios line{};
    return ::tcgetattr(pty_.slave.get(), &line) == 0 && ::cfgetospeed(&line) == B1000000;
}

void FakeFirmware::serve() {
    const auto started = std::chrono::steady_clock::now();
    while (!stop_) {
        pollfd ready{pty_.master.get(), POLLIN, 0};
        ::poll(&ready, 1, 5);
        std::array<std::uint8_t, 1024> got{};
        // After a hang-up there is no descriptor to read; the poll above still paces the loop
        // until stop().
        const ssize_t n = gone_ ? 0 : ::read(pty_.master.get(), got.data(), got.size());
        // The test comes after the read, so bytes that arrive too early, at another speed or while
        // silent are used up and not served later.
        if (n <= 0 || !at_line_speed() || faults_.silent ||
            std::chrono::steady_clock::now() - started < faults_.starts_after)
            continue;
        for (const auto& frame :
             decoder_.feed(std::span(got.data(), static_cast<std::size_t>(n)))) {
            // An answer to an earlier frame of the same read may have stopped the firmware or
            // closed the terminal; the frames behind it are dropped.
            if (stopped_ || gone_) break;
            // The length is tested too, because the kind, number and acknowledgement are taken
            // from the header by index below.
            if (!frame.good || frame.body.size() < firmware::kHostHeader) {
                ++bad_;
                requests_.emplace_back("?");
                continue;
            }
            take({static_cast<Kind>(frame.body[0]), frame.body[1], frame.body[2],
                  std::vector<std::uint8_t>(frame.body.begin() + firmware::kHostHeader,
                                            frame.body.end())});
        }
    }
    let_go();
}

void FakeFirmware::take(const Frame& frame) {
    // Numbers wrap at 256, so the difference is judged as a signed byte. With an acknowledgement
    // of 2, answer 254 gives -4 and goes, while answer 3 gives 1 and stays. One acknowledgement
    // covers all older answers, whatever the kind of frame that carries it.
    while (!kept_.empty() && static_cast<std::int8_t>(kept_.front().first - frame.ack) <= 0)
        kept_.pop_front();
    const auto kind = static_cast<std::uint8_t>(frame.kind);
    // Session 0 stands for no session, so a HELLO that asks for it is ignored.
    if (frame.kind == Kind::hello && frame.payload.size() == 1 && frame.payload[0] != 0) {
        requests_.push_back("HELLO " + std::to_string(frame.payload[0]));
        hello(frame.payload[0]);
    } else if (frame.kind == Kind::poll && frame.payload.size() == 1) {
        requests_.emplace_back("POLL");
        // Without a session the POLL is recorded but gets no answer.
        if (session_ != 0) poll(frame.payload[0]);
    } else if (frame.kind == Kind::baud && frame.payload.size() == 4) {
        // Only the speed already in use is accepted, with 0; another gets 1. Either way the speed
        // in use follows. BAUD leaves no entry in requests_.
        std::vector<std::uint8_t> body{
            static_cast<std::uint8_t>(Kind::baud_answer), session_,
            get32(frame.payload.data()) == 1000000 ? std::uint8_t{0} : std::uint8_t{1}};
        put32(body, 1000000);
        // Requests have the top bit clear, since answer() sets it to mark the answer's kind.
        send(std::move(body));
    } else if (kind >= 0x10 && kind < 0x80) {
        request(frame);
    }
}

// IDENTITY: the session, the name and version, the clock, the buffers and the frame expected.
std::vector<std::uint8_t> FakeFirmware::identity(std::uint8_t session,
                                                 std::uint8_t expected) const {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(Kind::identity), session};
    for (const char letter : std::string_view("KELPOR"))
        body.push_back(static_cast<std::uint8_t>(letter));
    body.push_back(faults_.major);
    body.push_back(0);
    put32(body, 16000000);
    put16(body, 512);
    put16(body, 1024);
    put16(body, 255);
    put16(body, 600);
    body.push_back(expected);
    return body;
}

void FakeFirmware::hello(std::uint8_t session) {
    // A HELLO repeated for the same session changes nothing, so a host that missed the IDENTITY
    // can ask again and learn which number is expected. A new session lets the chip go and starts
    // the numbers at 0.
    if (session != session_) {
        let_go();
        session_ = session;
        expected_ = 0;
        kept_.clear();
        bad_ = dropped_ = 0;
        reported_ = false;
    }
    send(identity(session_, expected_));
}

// The token comes back as the POLL gave it; a STATUS that no POLL asked for carries 0.
void FakeFirmware::status(std::uint8_t token) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(Kind::status), session_, token,
                                   expected_};
    put16(body, bad_);
    put16(body, dropped_);
    send(std::move(body));
}

// The STATUS, then every answer kept, oldest first.
void FakeFirmware::poll(std::uint8_t token) {
    status(token);
    // These go through send() and not answer(), so they are not counted again and the faults for a
    // lost or changed answer leave them alone.
    for (const auto& [seq, body] : kept_) send(body);
}

void FakeFirmware::request(const Frame& frame) {
    // Counts each request frame that comes, in order or not. A lost one leaves expected_ as it
    // was: if 3 is lost, 4 arrives while 3 is expected and is dropped below.
    if (++requests_seen_ == faults_.loses_request) return;
    if (session_ == 0 || frame.seq != expected_) {
        ++dropped_;
        // A number ahead of the expected one means a gap, and one STATUS reports it; reported_
        // holds back more until a request comes in order. An older number is a repeat and is
        // dropped without a STATUS.
        const bool newer = session_ == 0 || static_cast<std::int8_t>(frame.seq - expected_) > 0;
        if (newer && !reported_) status(0);
        reported_ = reported_ || newer;
        return;
    }
    reported_ = false;
    // The number is used up whatever the result, so a refused request is not expected again.
    ++expected_;
    if (faults_.refuses_request != 0 && answered_ + 1 == faults_.refuses_request) {
        answer(frame.kind, frame.seq, Result::malformed, {});
        return;
    }
    std::vector<std::uint8_t> data;
    if (frame.kind == Kind::raise && frame.payload.size() == 11) {
        // The chip's reset goes high first, then the thread sleeps for the time the payload gives
        // from its second byte on. Earlier write failures no longer count after this.
        wire_.reset(true);
        sleep_us(get32(frame.payload.data() + 1));
        write_failed_ = false;
    } else if (frame.kind == Kind::release) {
        let_go();
    } else if (frame.kind == Kind::batch) {
        const auto done = batch(frame.payload);
        if (!done) {
            answer(frame.kind, frame.seq, Result::malformed, {});
            return;
        }
        data = *done;
    } else {
        answer(frame.kind, frame.seq, Result::unknown, {});
        return;
    }
    // Recorded only here, so refused and unknown requests do not appear in requests().
    requests_.push_back((frame.kind == Kind::raise     ? "RAISE "
                         : frame.kind == Kind::release ? "RELEASE "
                                                       : "BATCH ") +
                        std::to_string(frame.seq));
    answer(frame.kind, frame.seq, Result::done, std::move(data));
}

void FakeFirmware::answer(Kind kind, std::uint8_t seq, Result result,
                          std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> body{
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | 0x80), seq,
        static_cast<std::uint8_t>(result)};
    body.insert(body.end(), data.begin(), data.end());
    // Kept before any fault is applied: a lost or changed answer is still whole here for the next
    // POLL.
    kept_.emplace_back(seq, body);
    ++answered_;
    ++answers_sent_;
    if (answers_sent_ == faults_.corrupts_answer) {
        std::vector<std::uint8_t> line = firmware::encode_frame(body);
        // The change is made to the encoded line, not to the kept body.
        line[line.size() / 2] ^= 0x10;
        if (at_line_speed()) sys::write_fully(pty_.master.get(), line.data(), line.size());
    } else if (answers_sent_ != faults_.loses_answer) {
        send(body);
    }
    // The faults below take effect only after this answer has been dealt with.
    if (answered_ == faults_.stops_after) stopped_ = true;
    // Both ends are closed, and gone_ then keeps the other methods off the descriptors.
    if (answered_ == faults_.hangs_up_after) {
        pty_.master = sys::Fd();
        pty_.slave = sys::Fd();
        gone_ = true;
    }
    // A restart loses the session and the kept answers and announces itself with an IDENTITY of
    // session 0. expected_ may stay stale, since requests are dropped without a session and the
    // next HELLO clears it.
    if (answered_ == faults_.resets_after) {
        let_go();
        session_ = 0;
        kept_.clear();
        send(identity(0, 0));
    }
}

void FakeFirmware::send(std::vector<std::uint8_t> body) {
    if (gone_ || !at_line_speed()) return;
    const std::vector<std::uint8_t> line = firmware::encode_frame(body);
    sys::write_fully(pty_.master.get(), line.data(), line.size());
}

void FakeFirmware::let_go() {
    // After a hang-up the reset pin keeps the level it had.
    if (!gone_) wire_.reset(false);
    write_failed_ = false;
}

// The instruction of `form` on the wire: the bytes sent from `sent` on, the others clocked in,
// then `page` bytes into `page_in`; the last byte clocked in.
std::uint8_t FakeFirmware::run(std::uint8_t form, const std::uint8_t*& sent, std::uint16_t page,
                               std::vector<std::uint8_t>& page_in) {
    // Stays 0 when nothing is clocked in. `sent` is the caller's pointer and ends behind the bytes
    // used, which is how batch() steps through its items.
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < (form & kFormLength); ++i) {
        if (((static_cast<unsigned>(form) >> (4 + i)) & 1U) != 0)
            last = static_cast<std::uint8_t>(wire_.shift(0, 8));
        else
            wire_.shift(*sent++, 8);
    }
    for (std::uint16_t i = 0; i < page; ++i)
        page_in.push_back(last = static_cast<std::uint8_t>(wire_.shift(0, 8)));
    return last;
}

// The items run, their answers' data; nullopt for a batch that is not well formed (nothing
// of it is checked ahead here: a host that keeps to the protocol sends none).
std::optional<std::vector<std::uint8_t>> FakeFirmware::batch(
    const std::vector<std::uint8_t>& items) {
    std::vector<std::uint8_t> data;
    // Kept from one item to the next: a checked write sets them and each write-again item reuses
    // them. They do not outlast the batch.
    std::uint8_t write_form = 0, read_form = 0, read_backs = 1;
    std::uint16_t first_us = 0;
    const std::uint8_t* at = items.data();
    const std::uint8_t* const end = at + items.size();
    while (at < end) {
        const std::uint8_t item = *at++;
        if (item == kItemInstruction) {
            const std::uint8_t form = *at++;
            // The page length lies behind the sent bytes but is needed before they go out, so it
            // is read ahead. For form 0x0A, two sent bytes and a page, it is at at[2] and at[3].
            const std::uint8_t* after = at + sent_by(form);
            const std::uint16_t page = (form & kFormPage) != 0 ? get16(after) : 0;
            std::vector<std::uint8_t> page_in;
            const std::uint8_t answer = run(form, at, page, page_in);
            // With no byte marked as clocked in there is no answer byte, only the page if there is
            // one.
            if ((form >> 4) != 0) data.push_back(answer);
            data.insert(data.end(), page_in.begin(), page_in.end());
            if (page != 0) at += 2;
        } else if (item == kItemSequence) {
            const std::uint8_t form = *at++;
            std::vector<std::uint8_t> none;
            // One form serves the whole sequence; run() moves `at` on to the next instruction's
            // bytes. A count of 0 runs nothing.
            for (std::uint8_t count = *at++; count != 0; --count) {
                const std::uint8_t answer = run(form, at, 0, none);
                if ((form >> 4) != 0) data.push_back(answer);
            }
        } else if (item == kItemCheckedWrite || item == kItemWriteAgain) {
            // `at` is moved past the whole item before anything runs, so a skipped write leaves
            // the parsing in step. With write form 0x04 and read form 0x84 a checked write takes
            // 13 bytes after its code, and a write-again 4 + 3 + 1 = 8.
            const std::uint8_t* write = at;
            if (item == kItemCheckedWrite) write_form = *write++;
            const std::uint8_t* back = write + sent_by(write_form);
            if (item == kItemCheckedWrite) read_form = *back++;
            at = back + sent_by(read_form);
            const std::uint8_t expected = *at++;
            if (item == kItemCheckedWrite) {
                read_backs = *at++;
                first_us = get16(at);
                at += 2;
            }
            std::vector<std::uint8_t> none;
            // After a mismatch later writes are not run, in this batch or the next, until a RAISE
            // or a release clears the flag. Each still gives two bytes, so the results keep their
            // places.
            if (write_failed_) {
                data.insert(data.end(), {kSkipped, 0});
                continue;
            }
            run(write_form, write, 0, none);
            if ((write_form & kFormLength) != 0) sleep_us(first_us);
            std::uint8_t tries = 0, answer = 0;
            do {
                // A fresh copy for each try, because run() moves the pointer it is given. The loop
                // reads back at least once, even for a limit of 0.
                const std::uint8_t* sent = back;
                answer = run(read_form, sent, 0, none);
                ++tries;
            } while (answer != expected && tries < read_backs);
            write_failed_ = answer != expected;
            // A match on the third read gives 0x03, a mismatch after five 0x45. The count stops at
            // 63 so that it cannot run into the flags.
            data.push_back(static_cast<std::uint8_t>((write_failed_ ? kMismatched : 0) |
                                                     (tries > 63 ? 63 : tries)));
            data.push_back(answer);
        } else if (item == kItemHold) {
            sleep_us(get32(at));
            at += 4;
        } else {
            // The items before this one have already run on the chip; only their data is dropped.
            return std::nullopt;
        }
    }
    return data;
}

}  // namespace kelpor::test

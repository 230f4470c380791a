/*
 * Talks to the firmware over a serial line in numbered frames, with several requests in flight at
 * a time. Instructions, checked writes and holds gather in an open batch; flush() hands it to
 * submit(), which waits for room in the firmware's buffers, writes the frame and keeps a copy
 * until its answer comes. There is no thread: bytes are read, lost frames noticed and ACKs sent
 * just while a call runs pump(). Answers are taken in sequence order and queued for answer().
 * hello() has to come first, because the buffer and frame sizes come from the IDENTITY it fetches.
 * Failures are thrown as FirmwareError.
 */
#include "firmware_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <variant>

#include "terminal_speed.h"

namespace kelpor::test {
namespace {

using namespace std::chrono_literals;
using firmware::Kind;

// A page to a frame: three fit the firmware's send buffer, and a frame lost costs one page.
constexpr std::size_t kBatchAnswer = 260;
// Nothing heard for this long while requests are on their way: a POLL, whose STATUS says
// whether the firmware has them (a long hold is answered by STATUS after STATUS). A POLL
// unanswered this long: another. So many unanswered: the firmware has stopped.
constexpr auto kSilence = 100ms;
constexpr auto kPollWait = 100ms;
// A POLL is repeated after 100 ms at the earliest, so giving up takes at least 3.1 s from the
// first unanswered one.
constexpr std::size_t kMostPolls = 30;
// No answer taken for this long, beyond the most the oldest request may take: given up.
constexpr auto kNoProgress = 5s;

std::string errno_text() { return sys::errno_text(errno); }

// A type of its own for a hold's time, so that add() can pick add_hold() by overload as it picks
// add() for the other items.
struct Hold {
    std::uint32_t us;
};

bool add_to(firmware::Batch& batch, const Instruction& item) { return batch.add(item); }
bool add_to(firmware::Batch& batch, const CheckedWrite& item) { return batch.add(item); }
bool add_to(firmware::Batch& batch, const Hold& item) { return batch.add_hold(item.us); }

std::chrono::microseconds longest(std::uint64_t us) {
    return std::chrono::microseconds(static_cast<std::int64_t>(us));
}

}  // namespace

FirmwareClient::FirmwareClient(const std::string& port, std::uint32_t baud)
    : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)), baud_(baud) {
    if (fd_.get() < 0) throw FirmwareError("cannot open " + port + ": " + errno_text());
    // The frames are binary: without raw mode the terminal layer could translate, echo or swallow
    // some of their bytes.
    termios line{};
    ::tcgetattr(fd_.get(), &line);
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(fd_.get(), TCSANOW, &line) != 0 || !uno::set_terminal_baud(fd_.get(), baud))
        throw FirmwareError("cannot set " + port + " to " + std::to_string(baud) +
                            " baud: " + errno_text());
    ::tcflush(fd_.get(), TCIOFLUSH);
}

// Starts a session from nothing: requests on their way, answers not yet fetched and the open batch
// are dropped, and numbering begins at 0 again. ack_ is FFh, the number before 0, as no answer has
// been taken yet.
const firmware::Identity& FirmwareClient::hello(std::chrono::milliseconds limit) {
    on_the_way_.clear();
    answers_.clear();
    open_.reset();
    next_seq_ = 0;
    ack_ = 0xFF;
    requests_cost_ = answers_cost_ = 0;
    awaited_token_.reset();
    const auto deadline = Clock::now() + limit;
    do {
        // Session numbers run 1 to 250 and then 1 again (250 % 250 + 1 = 1). 0 is left out because
        // it marks an IDENTITY of no session.
        session_ = static_cast<std::uint8_t>(session_ % 250 + 1);
        greet(deadline, limit);
    } while (identity_.expected != 0);  // a session of that number was in progress
    if (identity_.name != "KELPOR") throw FirmwareError("an IDENTITY of " + identity_.name);
    heard_at_ = progress_at_ = Clock::now();
    return identity_;
}

// HELLO until its IDENTITY: again after 200 ms, or at once when the firmware has just started
// (its IDENTITY of no session).
void FirmwareClient::greet(Clock::time_point deadline, std::chrono::milliseconds limit) {
    // Forgetting the old identity also makes in_session() false, so damaged frames and STATUS
    // frames that arrive during the greeting cause no POLL and no resending.
    identity_ = {};
    while (identity_.session != session_) {
        if (Clock::now() >= deadline)
            throw FirmwareError("no IDENTITY within " + std::to_string(limit.count()) + " ms");
        const std::array<std::uint8_t, 1> payload{session_};
        write_frame(Kind::hello, next_seq_, payload);
        // Cleared again so that an empty name means nothing has come since this HELLO; an IDENTITY
        // with another session number ends the inner wait early and the next HELLO goes out.
        identity_ = {};
        const auto until = std::min(deadline, Clock::now() + 200ms);
        while (identity_.session != session_ && identity_.name.empty() && Clock::now() < until)
            pump(until);
    }
}

// Changes the speed on both sides. Every request must be answered first, since a frame under way
// during the switch would be lost. BAUD is asked again every 200 ms for up to 2 s, then a POLL has
// to be answered at the new speed within 800 ms.
void FirmwareClient::change_baud(std::uint32_t baud) {
    finish();
    baud_answer_.reset();
    const auto deadline = Clock::now() + 2s;
    while (!baud_answer_) {
        if (Clock::now() >= deadline) throw FirmwareError("no answer to BAUD");
        write_frame(Kind::baud, next_seq_, firmware::baud_payload(baud));
        const auto until = std::min(deadline, Clock::now() + 200ms);
        while (!baud_answer_ && Clock::now() < until) pump(until);
    }
    if (baud_answer_->result != firmware::BaudResult::switching)
        throw FirmwareError("BAUD " + std::to_string(baud) + " refused (" +
                            std::to_string(static_cast<int>(baud_answer_->result)) + ")");
    ::tcdrain(fd_.get());
    if (!uno::set_terminal_baud(fd_.get(), baud))
        throw FirmwareError("cannot set the line to " + std::to_string(baud) + ": " + errno_text());
    baud_ = baud;
    status_.reset();
    const auto checked = Clock::now() + 800ms;
    while (!status_) {
        if (Clock::now() >= checked)
            throw FirmwareError("nothing answers at " + std::to_string(baud) + " baud");
        // Forgetting the last token makes poll() write a new POLL at once and not count the old
        // one as unanswered. This loop has to repeat it itself, as keep_watch() does nothing with
        // no request on its way.
        awaited_token_.reset();
        poll();
        const auto until = std::min(checked, Clock::now() + 100ms);
        while (!status_ && Clock::now() < until) pump(until);
    }
}

template <typename Item>
void FirmwareClient::add(const Item& item) {
    if (open_ && add_to(*open_, item)) return;
    flush();
    // What is left for items once header and CRC are taken off: a max_request of 255 leaves 255 -
    // 3 - 2 = 250 bytes.
    const std::size_t payload = identity_.max_request - firmware::kHostHeader - firmware::kCrcBytes;
    const std::size_t data = identity_.max_answer - firmware::kAnswerHeader - firmware::kCrcBytes;
    // The usual limit comes first: a 256-byte page leaves room for 4 more answer bytes, so a
    // second page starts another batch. An item whose answer is too long for that gets a batch as
    // large as the firmware allows.
    for (const std::size_t answer : {std::min(kBatchAnswer, data), data}) {
        open_.emplace(payload, answer);
        if (add_to(*open_, item)) return;
    }
    throw FirmwareError("an item that no batch takes");
}

void FirmwareClient::flush() {
    if (!open_ || open_->empty()) return;
    // Copied out before the batch itself is moved into submit(), which keeps it to split the
    // answer later.
    std::vector<std::uint8_t> payload = open_->payload();
    submit(Kind::batch, std::move(payload), std::move(open_));
    // A moved-from optional still holds a value, so without this add() would go on filling the
    // spent batch.
    open_.reset();
}

// The open batch goes first, so that its items keep their place before the RAISE and its longest
// time is still worked out with the old bit time.
void FirmwareClient::raise(const firmware::Setup& setup) {
    flush();
    const std::uint32_t cycles =
        setup.low_cycles + std::max(setup.high_send_cycles, setup.high_receive_cycles);
    // The time of one bit with the longer of the two high phases, for estimating how long later
    // batches may take. 12 low and 14 high cycles at 16 MHz give 26 * 10^9 / 16000000 = 1625 ns;
    // the product needs 64 bits. A clock of 0 is taken as 1 to avoid dividing by zero.
    bit_ns_ = static_cast<std::uint32_t>(std::uint64_t{cycles} * 1000000000U /
                                         std::max<std::uint32_t>(identity_.clock_hz, 1));
    submit(Kind::raise, firmware::raise_payload(setup), std::nullopt);
}

void FirmwareClient::send(const Instruction& instruction) { add(instruction); }

void FirmwareClient::send(const CheckedWrite& write) { add(write); }

// A hold has no answer of its own, so answer() must not be called for it.
void FirmwareClient::hold(std::uint32_t microseconds) { add(Hold{microseconds}); }

// Gives the answers in the order the items were sent, one a call. The open batch is flushed only
// when nothing else is on its way, and with nothing to wait for at all it throws instead of
// waiting for ever.
firmware::ItemAnswer FirmwareClient::answer() {
    while (answers_.empty()) {
        if (on_the_way_.empty()) {
            if (!open_ || open_->empty()) throw FirmwareError("no answer on its way");
            flush();
        }
        pump(Clock::now() + 20ms);
    }
    firmware::ItemAnswer next = std::move(answers_.front());
    answers_.pop_front();
    return next;
}

void FirmwareClient::finish() {
    flush();
    while (!on_the_way_.empty()) pump(Clock::now() + 20ms);
}

void FirmwareClient::release() {
    flush();
    submit(Kind::release, {}, std::nullopt);
    finish();
}

firmware::Status FirmwareClient::status() {
    finish();
    status_.reset();
    awaited_token_.reset();
    poll();
    while (awaited_token_) {
        pump(Clock::now() + 20ms);
        // Called every 20 ms, but poll() writes again only after 100 ms without a STATUS. Here too
        // keep_watch() would not do it, as finish() has emptied the list.
        if (awaited_token_) poll();
    }
    return *status_;
}

void FirmwareClient::write_raw(std::span<const std::uint8_t> bytes) { write(bytes); }

void FirmwareClient::submit(Kind kind, std::vector<std::uint8_t> payload,
                            std::optional<firmware::Batch> batch) {
    const std::size_t request_cost = firmware::request_cost(firmware::kHostHeader + payload.size());
    const std::size_t answer_cost = firmware::answer_cost(batch ? batch->answer_length() : 0);
    while (!room_for(request_cost, answer_cost)) pump(Clock::now() + 20ms);
    write_frame(kind, next_seq_, payload);
    const std::uint64_t longest_us = batch ? batch->longest_us(bit_ns_) : 0;
    // After an idle spell both times are old; left as they were, the first request would at once
    // look unanswered for too long.
    if (on_the_way_.empty()) heard_at_ = progress_at_ = Clock::now();
    // The payload is kept for sending again, the costs for giving the room back, and the longest
    // time for keep_watch(). A RAISE is allowed one second more.
    on_the_way_.push_back({kind, next_seq_, std::move(payload), std::move(batch), request_cost,
                           answer_cost, longest_us + (kind == Kind::raise ? 1000000 : 0)});
    ++next_seq_;
    ++counts_.requests;
    requests_cost_ += request_cost;
    answers_cost_ += answer_cost;
}

// Counts every unanswered request as still filling the firmware's buffers. With a send buffer of
// 1024 and 263 bytes for a page's answer, three make 789 and a fourth, 1052, has to wait.
bool FirmwareClient::room_for(std::size_t request_cost, std::size_t answer_cost) const {
    return on_the_way_.size() < firmware::kMostInFlight &&
           requests_cost_ + request_cost <= identity_.rx_buffer &&
           answers_cost_ + answer_cost <= identity_.tx_buffer;
}

// Each frame carries the last answer's number, so whatever is sent settles an owed ACK. The caller
// passes the number; submit() alone moves next_seq_ on, so POLL, ACK, HELLO and BAUD use none up.
void FirmwareClient::write_frame(Kind kind, std::uint8_t seq,
                                 std::span<const std::uint8_t> payload) {
    write(firmware::encode_frame(firmware::host_body(kind, seq, ack_, payload)));
    ack_owed_ = false;
}

void FirmwareClient::write(std::span<const std::uint8_t> bytes) {
    const auto deadline = Clock::now() + 5s;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
        if (put > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(put));
            continue;
        }
        // A full output queue (EAGAIN) and a signal (EINTR) are waited out, up to 5 s for the
        // whole of the bytes.
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            throw FirmwareError("writing to the line: " + errno_text());
        if (Clock::now() >= deadline) throw FirmwareError("the line takes no more bytes");
        pollfd ready{fd_.get(), POLLOUT, 0};
        ::poll(&ready, 1, 10);
    }
}

// Reads once data arrives and then returns, so that the caller can check its condition again; with
// no data it returns at the deadline. It may throw from any frame taken or from the watch.
void FirmwareClient::pump(Clock::time_point deadline) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        // Rounded up, or the last fraction of a millisecond would become a wait of 0 and a busy
        // loop. The cap of 100 ms keeps the watch running during a longer wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{fd_.get(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100)));
        const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            throw FirmwareError("reading from the line: " + errno_text());
        if (got > 0)
            for (const auto& frame :
                 decoder_.feed(std::span(buffer.data(), static_cast<std::size_t>(got))))
                take(frame);
        // The watch runs before the ACK: a POLL it writes already carries the acknowledgement, and
        // one ACK covers all the answers of this read.
        keep_watch();
        owe_nothing();
        if (got <= 0 && Clock::now() >= deadline) return;
        if (got > 0) return;
    }
}

void FirmwareClient::take(const firmware::FrameDecoder::Frame& frame) {
    const auto incoming = frame.good ? firmware::parse_incoming(frame.body) : std::nullopt;
    if (!incoming) {
        ++counts_.bad_frames;
        // Asks at once what the firmware has taken, without waiting for the silence to be noticed.
        if (in_session()) poll();
        return;
    }
    heard_at_ = Clock::now();
    if (const auto* identity = std::get_if<firmware::Identity>(&*incoming)) {
        // During a session this means the firmware has lost it. While greet() is still waiting the
        // stored session differs, so the same IDENTITY is simply kept.
        if (identity->session == 0 && session_ != 0 && identity_.session == session_)
            started_again();
        identity_ = *identity;
    } else if (const auto* status = std::get_if<firmware::Status>(&*incoming)) {
        take(*status);
    } else if (const auto* baud = std::get_if<firmware::BaudAnswer>(&*incoming)) {
        baud_answer_ = *baud;
    } else {
        take(std::get<firmware::Answer>(*incoming));
    }
}

void FirmwareClient::take(const firmware::Answer& answer) {
    if (awaited_token_) return;  // sent again after the STATUS
    // The signed 8-bit difference keeps the order across the wrap from 255 to 0: 255 against 0
    // gives -1, already taken, and 2 against 254 gives 4, still ahead. A repeated answer is
    // acknowledged again but not queued twice.
    if (on_the_way_.empty() || static_cast<std::int8_t>(answer.seq - on_the_way_.front().seq) < 0) {
        ++counts_.duplicates;
        ack_owed_ = true;
        return;
    }
    // An answer ahead of the oldest request means one between was missed. It is dropped, since
    // taking it would put the items out of order.
    if (answer.seq != on_the_way_.front().seq) {
        poll();
        return;
    }
    Sent sent = std::move(on_the_way_.front());
    on_the_way_.pop_front();
    if (answer.request != sent.kind || answer.result != firmware::Result::done)
        throw FirmwareError("the firmware refused request " + std::to_string(sent.seq) + " (" +
                            std::to_string(static_cast<int>(answer.result)) + ")");
    if (sent.batch) {
        auto items = sent.batch->split(answer.data);
        if (!items) throw FirmwareError("an answer of another length");
        for (auto& item : *items) answers_.push_back(std::move(item));
    }
    // Only now is the room free again for submit(), and the next frame written tells the firmware
    // that this answer has arrived.
    requests_cost_ -= sent.request_cost;
    answers_cost_ -= sent.answer_cost;
    ack_ = answer.seq;
    ack_owed_ = true;
    progress_at_ = Clock::now();
}

void FirmwareClient::take(const firmware::Status& status) {
    if (!in_session()) return;
    if (status.session != session_) started_again();
    unanswered_polls_ = 0;
    // A late STATUS to an earlier POLL still proves the firmware alive, which is why the count is
    // cleared before this, but its view of the requests is out of date.
    if (awaited_token_ && status.token != *awaited_token_) return;
    const bool asked = awaited_token_.has_value();
    awaited_token_.reset();
    status_ = status;
    // Token 0 is never given to a POLL, so it marks a STATUS sent unasked, which is acted on as
    // well.
    if (asked || status.token == 0) send_again_from(status.expected);
}

// A silence while requests are on their way is a POLL; so is a POLL unanswered.
void FirmwareClient::keep_watch() {
    if (on_the_way_.empty()) return;
    const auto now = Clock::now();
    // The oldest request's own time is added to the 5 s: a RAISE, allowed 1 s, fails after 6 s
    // without progress.
    const auto allowed = longest(on_the_way_.front().longest_us);
    if (now - progress_at_ > kNoProgress + allowed)
        throw FirmwareError("no answer from the firmware for " +
                            std::to_string((kNoProgress + allowed) / 1ms) + " ms");
    if (now - heard_at_ > kSilence) poll();
}

void FirmwareClient::poll() {
    const auto now = Clock::now();
    if (awaited_token_ && now - polled_at_ < kPollWait) return;
    if (awaited_token_ && ++unanswered_polls_ > kMostPolls)
        throw FirmwareError("the firmware stopped answering: " + std::to_string(kMostPolls) +
                            " POLLs unanswered");
    // Tokens run 1 to 255 and skip 0 (255 % 255 + 1 = 1).
    last_token_ = static_cast<std::uint8_t>(last_token_ % 255 + 1);
    awaited_token_ = last_token_;
    // Setting heard_at_ too makes keep_watch() wait another full silence before it polls again.
    polled_at_ = heard_at_ = now;
    ++counts_.polls;
    const std::array<std::uint8_t, 1> payload{last_token_};
    write_frame(Kind::poll, next_seq_, payload);
}

// The requests from `expected` on, which the firmware has not taken, once more; not twice in
// a row for the same gap.
void FirmwareClient::send_again_from(std::uint8_t expected) {
    const auto now = Clock::now();
    if (sent_again_from_ == expected && now - sent_again_at_ < kPollWait) return;
    sent_again_from_ = expected;
    sent_again_at_ = now;
    for (const Sent& sent : on_the_way_) {
        // With 3 to 6 on their way and 5 expected, 3 and 4 are passed over, as the firmware has
        // them and owes just their answers; 5 and 6 go out under their old numbers.
        if (static_cast<std::int8_t>(sent.seq - expected) < 0) continue;
        write_frame(sent.kind, sent.seq, sent.payload);
        ++counts_.sent_again;
    }
}

bool FirmwareClient::in_session() const { return session_ != 0 && identity_.session == session_; }

void FirmwareClient::owe_nothing() {
    if (ack_owed_) write_frame(Kind::ack, next_seq_, {});
}

void FirmwareClient::started_again() const {
    throw FirmwareError("the firmware started again (a reset) during the session");
}

}  // namespace kelpor::test

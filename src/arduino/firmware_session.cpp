/*
 * Runs a numbered conversation with the firmware over the serial line, keeping several requests on
 * their way at once. Items gather in an open batch; flush hands it to submit, which waits for room
 * in the firmware's buffers, writes the frame and keeps a copy in on_the_way_ for sending again.
 * Reading goes through pump: it decodes frames, take sorts them, answers are accepted strictly in
 * the order of their requests and queue up for answer(). Losses are mended by a POLL, whose STATUS
 * names the next request the firmware expects. A session must be opened with hello or try_hello
 * first, since the batch and buffer sizes come from the IDENTITY.
 */
#include "arduino/firmware_session.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <variant>

#include "device/port_device.h"

namespace kelpor::arduino {
namespace {

using namespace std::chrono_literals;
using firmware::Kind;

// A page to a frame: three fit the firmware's send buffer, and a frame lost costs one page.
constexpr std::size_t kBatchAnswer = 260;
// Nothing heard for this long while requests are on their way: a POLL, whose STATUS says
// whether the firmware has them (a long hold is answered by STATUS after STATUS). A POLL
// unanswered this long: another. So many unanswered: the firmware has stopped.
constexpr auto kSilence = 100ms;
// Also the least time between two POLLs while one is unanswered, and between two repeats of the
// same gap.
constexpr auto kPollWait = 100ms;
constexpr std::size_t kMostPolls = 30;
// No answer taken for this long, beyond the most the oldest request may take: given up.
constexpr auto kNoProgress = 5s;
// A HELLO, BAUD or the first POLL at a new rate unanswered this long is sent again.
constexpr auto kControlWait = 200ms;
// Leaves room for about ten BAUDs, one every kControlWait.
constexpr auto kBaudLimit = 2s;
// The firmware goes back to its boot rate after 1 s without a good frame at a new one.
constexpr auto kRateTrial = 1200ms;
// How often a wait looks up from the line to keep watch.
constexpr auto kWatch = 20ms;

// A type of its own for a plain number, so that add can treat a hold like the other items through
// add_to.
struct Hold {
    std::uint32_t us;
};

bool add_to(firmware::Batch& batch, const Instruction& item) { return batch.add(item); }
bool add_to(firmware::Batch& batch, const CheckedWrite& item) { return batch.add(item); }
bool add_to(firmware::Batch& batch, const Hold& item) { return batch.add_hold(item.us); }

std::chrono::microseconds longest(std::uint64_t us) {
    return std::chrono::microseconds(static_cast<std::int64_t>(us));
}

std::string milliseconds(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// A session number other than the last run's, most likely: 1 to 250, at random.
std::uint8_t first_session() {
    std::random_device random;
    return static_cast<std::uint8_t>(random() % 250 + 1);
}

}  // namespace

FirmwareSession::FirmwareSession(SerialLine& line, std::size_t most_items)
    : line_(line), most_items_(most_items), session_(first_session()) {}

// Clears what belongs to the old session, unanswered requests included. An ack_ of FFh is the
// number just before 0, so it acknowledges nothing while request 0 is still to come.
void FirmwareSession::forget() {
    on_the_way_.clear();
    answers_.clear();
    open_.reset();
    next_seq_ = 0;
    ack_ = 0xFF;
    ack_owed_ = false;
    requests_cost_ = answers_cost_ = 0;
    awaited_token_.reset();
    unanswered_polls_ = 0;
    sent_again_from_.reset();
}

bool FirmwareSession::try_hello(std::chrono::milliseconds listen) {
    forget();
    // A session of the number greeted was in progress, the last run's: another.
    do {
        // Steps through 1 to 250 and around (250 gives 1), never 0, which the firmware uses for an
        // IDENTITY of no session.
        session_ = static_cast<std::uint8_t>(session_ % 250 + 1);
        greet(Clock::now() + listen);
    } while (in_session() && identity_.expected != 0);
    if (!in_session()) return false;
    heard_at_ = progress_at_ = Clock::now();
    return true;
}

// HELLO, and again at once where the firmware has just started (its IDENTITY of no session),
// until its IDENTITY or `until`.
void FirmwareSession::greet(Clock::time_point until) {
    identity_ = {};
    while (identity_.session != session_ && Clock::now() < until) {
        const std::array<std::uint8_t, 1> payload{session_};
        write_frame(Kind::hello, next_seq_, payload);
        // Emptied again so that the inner wait ends on any new IDENTITY. One of session 0 has a
        // name but the wrong number, which sends the outer loop round to another HELLO.
        identity_ = {};
        while (identity_.session != session_ && identity_.name.empty() && Clock::now() < until)
            pump(until);
    }
}

const firmware::Identity& FirmwareSession::hello(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!try_hello(kControlWait)) {
        // Looked at only after a try, so at least one HELLO goes out even with a limit of 0.
        if (Clock::now() >= deadline)
            throw device::DeviceError("KELPOR's firmware gave no IDENTITY within " +
                                      milliseconds(limit) + " ms");
    }
    if (identity_.name != "KELPOR")
        throw device::DeviceError("the firmware answered as " + identity_.name +
                                  ", not as KELPOR's");
    return identity_;
}

void FirmwareSession::change_baud(std::uint32_t baud) {
    // BAUD goes out with nothing on its way, so no answer can be caught halfway through the change
    // of rate.
    finish();
    const std::uint32_t before = line_.baud();
    if (!baud_answered(baud))
        throw device::DeviceError("KELPOR's firmware did not answer BAUD " + std::to_string(baud));
    if (baud_answer_->result != firmware::BaudResult::switching)
        throw device::DeviceError("KELPOR's firmware refused " + std::to_string(baud) + " baud" +
                                  (baud_answer_->result == firmware::BaudResult::off_rate
                                       ? " (its clock makes no rate within 2.5 % of it)"
                                       : " (RESET was held)"));
    // The order matters: the firmware's answer still comes at the old rate, so the line follows
    // only after it was read.
    line_.set_baud(baud);
    if (line_carries()) return;
    line_.set_baud(before);
    // The firmware needs its whole trial to give up the new rate. Waiting it out here means that a
    // caller who catches the error finds both ends at the old rate again.
    const Clock::time_point back = Clock::now() + kRateTrial;
    while (Clock::now() < back) pump(back);
    throw device::DeviceError("KELPOR's firmware switched to " + std::to_string(baud) +
                              " baud, and nothing came through at that speed");
}

bool FirmwareSession::baud_answered(std::uint32_t baud) {
    baud_answer_.reset();
    const Clock::time_point deadline = Clock::now() + kBaudLimit;
    while (!baud_answer_ && Clock::now() < deadline) {
        write_frame(Kind::baud, next_seq_, firmware::baud_payload(baud));
        const Clock::time_point until = std::min(deadline, Clock::now() + kControlWait);
        while (!baud_answer_ && Clock::now() < until) pump(until);
    }
    return baud_answer_.has_value();
}

// A POLL at the line's new rate answered within the firmware's trial of it.
bool FirmwareSession::line_carries() {
    status_.reset();
    // 1200 - 200 = 1000 ms: the tries end before the wait that change_baud allows for the way
    // back.
    const Clock::time_point checked = Clock::now() + kRateTrial - kControlWait;
    while (!status_ && Clock::now() < checked) {
        // With no token awaited, poll sends at once and does not count the lost one towards
        // kMostPolls; at a rate that may not work, losses are expected.
        awaited_token_.reset();
        poll();
        const Clock::time_point until = std::min(checked, Clock::now() + kPollWait);
        while (!status_ && Clock::now() < until) pump(until);
    }
    awaited_token_.reset();
    return status_.has_value();
}

// With nothing on its way the item is sent at once, so that the firmware has work. While it is
// busy, items gather in the open batch until that is full or someone flushes it, which makes for
// fewer and larger frames.
template <typename Item>
void FirmwareSession::add(const Item& item) {
    if (open_ && open_->items() < most_items_ && add_to(*open_, item)) {
        if (on_the_way_.empty()) flush();
        return;
    }
    flush();
    const std::size_t payload = identity_.max_request - firmware::kHostHeader - firmware::kCrcBytes;
    const std::size_t data = identity_.max_answer - firmware::kAnswerHeader - firmware::kCrcBytes;
    // The usual limit comes first; only an item whose answer does not fit it gets a batch with the
    // firmware's full answer size.
    for (const std::size_t answer : {std::min(kBatchAnswer, data), data}) {
        open_.emplace(payload, answer);
        if (add_to(*open_, item)) {
            if (on_the_way_.empty()) flush();
            return;
        }
    }
    open_.reset();
    throw device::DeviceError("an instruction that no batch of KELPOR's firmware takes");
}

void FirmwareSession::flush() {
    if (!open_ || open_->empty()) return;
    std::vector<std::uint8_t> payload = open_->payload();
    std::optional<firmware::Batch> batch = std::move(open_);
    // A moved-from optional still holds a value, so it has to be reset for add to see that no
    // batch is open.
    open_.reset();
    submit(Kind::batch, std::move(payload), std::move(batch));
}

void FirmwareSession::raise(const firmware::Setup& setup) {
    flush();
    const std::uint32_t cycles =
        setup.low_cycles + std::max(setup.high_send_cycles, setup.high_receive_cycles);
    // One bit is a low phase and the longer of the two high ones: 8 + 8 cycles at 16 MHz are 1000
    // ns. The max keeps a clock of 0 from dividing by zero.
    bit_ns_ = static_cast<std::uint32_t>(std::uint64_t{cycles} * 1000000000U /
                                         std::max<std::uint32_t>(identity_.clock_hz, 1));
    submit(Kind::raise, firmware::raise_payload(setup), std::nullopt);
    // submit works out a time only for batches, so the settle is added to the request it has just
    // queued; otherwise a long settle could pass for a firmware that hangs.
    on_the_way_.back().longest_us += setup.settle_us;
}

void FirmwareSession::send(const Instruction& instruction) { add(instruction); }

void FirmwareSession::send(const CheckedWrite& write) { add(write); }

void FirmwareSession::hold(std::uint32_t microseconds) { add(Hold{microseconds}); }

// Blocks until the next answer in order is there, sending the open batch first because the answer
// may depend on it. Each instruction or checked write sent gives one answer; a hold gives none.
firmware::ItemAnswer FirmwareSession::answer() {
    while (answers_.empty()) {
        if (on_the_way_.empty() && (!open_ || open_->empty()))
            throw device::DeviceError("an answer taken from KELPOR's firmware with none coming");
        flush();
        pump_a_while();
    }
    firmware::ItemAnswer next = std::move(answers_.front());
    answers_.pop_front();
    return next;
}

// Waits for the requests, not for their readers: the answers stay queued for answer().
void FirmwareSession::finish() {
    flush();
    while (!on_the_way_.empty()) pump_a_while();
}

void FirmwareSession::release() {
    flush();
    submit(Kind::release, {}, std::nullopt);
    finish();
}

firmware::Status FirmwareSession::status() {
    finish();
    status_.reset();
    awaited_token_.reset();
    poll();
    // The token is cleared only by its own STATUS, stored in the same step, so status_ is set when
    // the loop ends. Calling poll each time round is harmless, as it holds back until kPollWait is
    // over.
    while (awaited_token_) {
        pump_a_while();
        if (awaited_token_) poll();
    }
    return *status_;
}

void FirmwareSession::write_raw(std::span<const std::uint8_t> bytes) { line_.write(bytes); }

// Pumping while there is no room lets answers come in and give their cost back. The payload is
// kept with the request because send_again_from may need it until the answer is taken.
void FirmwareSession::submit(Kind kind, std::vector<std::uint8_t> payload,
                             std::optional<firmware::Batch> batch) {
    const std::size_t request_cost = firmware::request_cost(firmware::kHostHeader + payload.size());
    const std::size_t answer_cost = firmware::answer_cost(batch ? batch->answer_length() : 0);
    while (!room_for(request_cost, answer_cost)) pump_a_while();
    write_frame(kind, next_seq_, payload);
    const std::uint64_t longest_us = batch ? batch->longest_us(bit_ns_) : 0;
    // After an idle spell the old times would look like a silence, so the watch starts with this
    // request.
    if (on_the_way_.empty()) heard_at_ = progress_at_ = Clock::now();
    on_the_way_.push_back({kind, next_seq_, std::move(payload), std::move(batch), request_cost,
                           answer_cost, longest_us});
    ++next_seq_;
    ++counts_.requests;
    requests_cost_ += request_cost;
    answers_cost_ += answer_cost;
}

bool FirmwareSession::room_for(std::size_t request_cost, std::size_t answer_cost) const {
    // At most 63 requests are on their way. The sums count whole frames' costs, so both of the
    // firmware's buffers hold everything outstanding at its largest.
    return on_the_way_.size() < firmware::kMostInFlight - 1 &&
           requests_cost_ + request_cost <= identity_.rx_buffer &&
           answers_cost_ + answer_cost <= identity_.tx_buffer;
}

void FirmwareSession::write_frame(Kind kind, std::uint8_t seq,
                                  std::span<const std::uint8_t> payload) {
    // Every frame carries ack_, whatever its kind, so any write settles an acknowledgement that
    // was owed.
    line_.write(firmware::encode_frame(firmware::host_body(kind, seq, ack_, payload)));
    ack_owed_ = false;
}

// An acknowledgement owed goes first: the wait is for more, so nothing else will carry it.
void FirmwareSession::pump(Clock::time_point deadline) {
    owe_nothing();
    Signals signals = Signals::end_the_wait;
    // With a time limit set, a signal no longer ends the wait; the limit does, and it also cuts
    // short a later deadline.
    if (limit_) {
        if (Clock::now() >= *limit_)
            throw device::DeviceError("KELPOR's firmware did not answer in the time left");
        deadline = std::min(deadline, *limit_);
        signals = Signals::ride_over;
    }
    std::array<std::uint8_t, 1024> buffer{};
    const std::size_t got = line_.read_some(buffer.data(), buffer.size(), deadline, signals);
    for (const auto& frame : decoder_.feed(std::span(buffer.data(), got))) take(frame);
    // Comes after the frames are taken, so that what was just read counts as heard and no needless
    // POLL goes out.
    keep_watch();
}

void FirmwareSession::pump_a_while() { pump(Clock::now() + kWatch); }

void FirmwareSession::take(const firmware::FrameDecoder::Frame& frame) {
    const auto incoming = frame.good ? firmware::parse_incoming(frame.body) : std::nullopt;
    if (!incoming) {
        // While a POLL waits for its STATUS, the answer the firmware was sending is cut short.
        if (!awaited_token_) ++counts_.bad_frames;
        // A bad frame may have been an answer, and the STATUS settles what has to come again.
        // Before a session there is nothing to ask about.
        if (in_session()) poll();
        return;
    }
    heard_at_ = Clock::now();
    if (const auto* identity = std::get_if<firmware::Identity>(&*incoming)) {
        // Within the session, an IDENTITY of its own is a HELLO's answer again; any other
        // means that the session is gone.
        if (!in_session())
            identity_ = *identity;
        else if (identity->session != session_)
            started_again();
    } else if (const auto* status = std::get_if<firmware::Status>(&*incoming)) {
        take(*status);
    } else if (const auto* baud = std::get_if<firmware::BaudAnswer>(&*incoming)) {
        baud_answer_ = *baud;
    } else {
        take(std::get<firmware::Answer>(*incoming));
    }
}

void FirmwareSession::take(const firmware::Answer& answer) {
    if (awaited_token_) return;  // sent again after the STATUS
    // The signed difference copes with numbers that wrap: answer 254 against a front of 1 gives -3
    // and is old, while 1 against 254 gives 3 and is ahead. An old answer is acknowledged again,
    // as the firmware may have missed the first acknowledgement.
    if (on_the_way_.empty() || static_cast<std::int8_t>(answer.seq - on_the_way_.front().seq) < 0) {
        ++counts_.duplicates;
        ack_owed_ = true;
        return;
    }
    // An answer ahead of its turn means that one before it was lost. It is dropped, not stored,
    // and comes again after the STATUS.
    if (answer.seq != on_the_way_.front().seq) {
        poll();
        return;
    }
    Sent sent = std::move(on_the_way_.front());
    on_the_way_.pop_front();
    if (answer.request != sent.kind || answer.result != firmware::Result::done)
        throw device::DeviceError(
            "KELPOR's firmware refused a request as " +
            std::string(answer.result == firmware::Result::malformed ? "malformed" : "unknown") +
            ": it is not the firmware this kelpor speaks to (load the one built with it)");
    if (sent.batch) {
        auto items = sent.batch->split(answer.data);
        if (!items)
            throw device::DeviceError("KELPOR's firmware answered a batch with " +
                                      std::to_string(answer.data.size()) + " bytes instead of " +
                                      std::to_string(sent.batch->answer_length()));
        for (auto& item : *items) answers_.push_back(std::move(item));
    }
    // The room is given back at once although the acknowledgement has yet to go: the next
    // request's frame carries ack_, so the firmware learns of both together.
    requests_cost_ -= sent.request_cost;
    answers_cost_ -= sent.answer_cost;
    ack_ = answer.seq;
    ack_owed_ = true;
    progress_at_ = Clock::now();
}

void FirmwareSession::take(const firmware::Status& status) {
    if (!in_session()) return;
    if (status.session != session_) started_again();
    unanswered_polls_ = 0;
    // A STATUS for an older POLL shows that the firmware is alive, hence the reset above, but its
    // expected number may be out of date and must not start a repeat.
    if (awaited_token_ && status.token != *awaited_token_) return;
    const bool asked = awaited_token_.has_value();
    awaited_token_.reset();
    status_ = status;
    if (asked || status.token == 0) send_again_from(status.expected);
}

// A silence while requests are on their way is a POLL; so is a POLL unanswered.
void FirmwareSession::keep_watch() {
    if (on_the_way_.empty() && !awaited_token_) return;
    const auto now = Clock::now();
    if (!on_the_way_.empty()) {
        // A batch that holds for 2 s is allowed a little over 7 s before the run is given up.
        const auto allowed = kNoProgress + longest(on_the_way_.front().longest_us);
        if (now - progress_at_ > allowed)
            throw device::DeviceError("KELPOR's firmware answered nothing for " +
                                      milliseconds(allowed) + " ms");
    }
    if (now - heard_at_ > kSilence) poll();
}

// May be called as often as one likes: while a POLL is unanswered it does nothing until kPollWait
// has passed, then counts the loss and sends a new token.
void FirmwareSession::poll() {
    const auto now = Clock::now();
    if (awaited_token_ && now - polled_at_ < kPollWait) return;
    if (awaited_token_ && ++unanswered_polls_ > kMostPolls)
        throw device::DeviceError("KELPOR's firmware stopped answering (" +
                                  std::to_string(kMostPolls) +
                                  " POLLs unanswered): check the USB cable and the board");
    // Runs from 1 to 255 and back to 1, leaving out 0, the token of a STATUS that nobody asked
    // for.
    last_token_ = static_cast<std::uint8_t>(last_token_ % 255 + 1);
    awaited_token_ = last_token_;
    // Setting heard_at_ as well starts a new silence, so keep_watch does not call again on its
    // next look.
    polled_at_ = heard_at_ = now;
    ++counts_.polls;
    const std::array<std::uint8_t, 1> payload{last_token_};
    write_frame(Kind::poll, next_seq_, payload);
}

// The requests from `expected` on, which the firmware has not taken, once more; not twice in
// a row for the same gap.
void FirmwareSession::send_again_from(std::uint8_t expected) {
    const auto now = Clock::now();
    if (sent_again_from_ == expected && now - sent_again_at_ < kPollWait) return;
    sent_again_from_ = expected;
    sent_again_at_ = now;
    for (const Sent& sent : on_the_way_) {
        // With 3, 4, 5 and 6 on their way and 5 expected, only 5 and 6 go again; the firmware has
        // 3 and 4, and only their answers are still due.
        if (static_cast<std::int8_t>(sent.seq - expected) < 0) continue;
        write_frame(sent.kind, sent.seq, sent.payload);
        ++counts_.sent_again;
    }
}

bool FirmwareSession::in_session() const { return session_ != 0 && identity_.session == session_; }

// Writes a frame only where no other has carried the acknowledgement since the answer was taken;
// write_frame then clears the debt.
void FirmwareSession::owe_nothing() {
    if (ack_owed_ && in_session()) write_frame(Kind::ack, next_seq_, {});
}

// Ends the run instead of greeting anew: requests sent but unanswered could have been carried out,
// and repeating them in a new session might do them twice.
void FirmwareSession::started_again() const {
    throw device::DeviceError(
        "KELPOR's firmware started afresh during the run (the Arduino was reset, or its "
        "session ended after 10 s without kelpor): what it had not answered may or may not "
        "have been done");
}

}  // namespace kelpor::arduino

#include "arduino/stk500.h"

#include <algorithm>
#include <array>

#include "device/port_device.h"
#include "text/hex.h"

namespace kelpor::arduino {
namespace {

using namespace std::chrono_literals;

// A line is quiet once nothing has come for this long.
constexpr auto kQuiet = 30ms;
constexpr std::chrono::milliseconds kDrainLimit = 1s;
// The first GET_SYNC's answer is waited for this long, each after a silent one twice as long.
constexpr auto kSyncAnswer = 200ms;

std::string bytes_shown(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return "nothing";
    std::string shown;
    for (const std::uint8_t b : bytes) shown += (shown.empty() ? "" : " ") + text::hex_h(b, 2);
    return shown;
}

}  // namespace

// A GET_SYNC that nothing answered is followed by a quiet line as long as it was waited for;
// an answer that comes meanwhile is a late one, dropped, and the next is waited for twice as
// long. A sketch that stays silent may be in the middle of a command whose bytes were lost, and
// is asked again as often, each GET_SYNC two more of that command's bytes; one that answers
// something else (the end of such a command) is asked again at once. An answer 14 10 to any
// but the first GET_SYNC may be a late one's of an earlier: each of those took at most as long
// as this answer has come after the first was sent, so the line is let quiet for twice that,
// and every answer still on its way comes and is dropped.
bool Stk500::sync(std::chrono::milliseconds limit) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const Clock::time_point first = Clock::now(), end = first + limit;
    constexpr std::array<std::uint8_t, 2> kSync{kGetSync, kCrcEop};
    milliseconds wait = kSyncAnswer, quiet = kQuiet;
    bool asked_before = false;
    while (Clock::now() < end) {
        if (let_come(quiet, kDrainLimit) != 0 && quiet == wait) wait *= 2;
        const Clock::time_point sent = Clock::now();
        line_.write(kSync);
        std::array<std::uint8_t, 2> got{};
        const std::size_t have = line_.read(got.data(), got.size(), std::min(end, sent + wait));
        if (have == got.size() && got == std::array<std::uint8_t, 2>{kInsync, kOk}) {
            const auto since = duration_cast<milliseconds>(Clock::now() - first);
            let_come(asked_before ? std::max(kQuiet, 2 * since) : kQuiet, answer_limit_);
            return true;
        }
        asked_before = true;
        quiet = have == 0 ? wait : kQuiet;
    }
    return false;
}

std::size_t Stk500::let_come(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + std::max(limit, quiet);
    std::array<std::uint8_t, 64> dropped{};
    std::size_t came = 0;
    for (std::size_t n = 1; n != 0 && Clock::now() < end;) {
        n = line_.read(dropped.data(), dropped.size(), std::min(end, Clock::now() + quiet));
        came += n;
    }
    return came;
}

void Stk500::get_sync() { empty_reply({kGetSync, kCrcEop}, "GET_SYNC", answer_wait()); }

// Device code, revision, programming type, parallel mode, polling, self-timed, lock bytes,
// fuse bytes, flash polling values (2), EEPROM polling (2), page size (2), EEPROM size (2),
// flash size (4), big-endian.
std::vector<std::uint8_t> set_device_command(std::uint8_t device_code, std::uint32_t flash_size) {
    return {kSetDevice,
            device_code,
            0,
            0,
            1,
            1,
            1,
            1,
            0,
            0xFF,
            0xFF,
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(flash_size >> 24),
            static_cast<std::uint8_t>(flash_size >> 16),
            static_cast<std::uint8_t>(flash_size >> 8),
            static_cast<std::uint8_t>(flash_size),
            kCrcEop};
}

void Stk500::set_device(std::uint8_t device_code, std::uint32_t flash_size) {
    empty_reply(set_device_command(device_code, flash_size), "SET_DEVICE", answer_wait());
}

void Stk500::enter_progmode() {
    empty_reply({kEnterProgmode, kCrcEop}, "ENTER_PROGMODE", answer_wait());
}

void Stk500::leave_progmode() { leave(answer_wait()); }

// A wait cut short may have taken part of an answer: what is on its way is let come until the
// line is quiet, whatever its framing, and LEAVE_PROGMODE goes out then.
void Stk500::leave_progmode_within(std::chrono::milliseconds limit) {
    line_.drain(kQuiet, limit, Signals::ride_over);
    on_the_way_ = 0;
    empty_reply({kLeaveProgmode, kCrcEop}, "LEAVE_PROGMODE",
                {Clock::now() + limit, Signals::ride_over});
}

void Stk500::leave(const Wait& wait) {
    while (on_the_way_ != 0) take(wait);
    empty_reply({kLeaveProgmode, kCrcEop}, "LEAVE_PROGMODE", wait);
}

void Stk500::send_universal(const InstructionBytes& instruction) {
    const std::array<std::uint8_t, 6> command{kUniversal,     instruction[0], instruction[1],
                                              instruction[2], instruction[3], kCrcEop};
    line_.write(command);
    ++on_the_way_;
}

std::uint8_t Stk500::take_universal() { return take(answer_wait()); }

std::uint8_t Stk500::take(const Wait& wait) {
    if (on_the_way_ == 0) throw device::DeviceError("an answer taken with no UNIVERSAL on its way");
    const std::vector<std::uint8_t> got = answer(3, "UNIVERSAL", wait);
    --on_the_way_;
    return got[1];
}

Stk500::Wait Stk500::answer_wait() const {
    return {Clock::now() + answer_limit_, Signals::end_the_wait};
}

void Stk500::empty_reply(std::vector<std::uint8_t> command, const char* name, const Wait& wait) {
    line_.write(command);
    answer(2, name, wait);
}

// `count` bytes: INSYNC, what the command gives, OK.
std::vector<std::uint8_t> Stk500::answer(std::size_t count, const char* name, const Wait& wait) {
    std::vector<std::uint8_t> got(count);
    // Another first byte than INSYNC (NOSYNC, an AVR's answer) ends the wait at once.
    std::size_t have = line_.read(got.data(), 1, wait.by, wait.signals);
    if (have == 1 && got.front() == kInsync)
        have += line_.read(got.data() + 1, count - 1, wait.by, wait.signals);
    got.resize(have);
    if (got.size() == count && got.back() == kOk) return got;
    throw device::DeviceError("the ArduinoISP sketch answered " + std::string(name) + " with " +
                              bytes_shown(got) + " instead of 14h" + (count == 3 ? " .." : "") +
                              " 10h");
}

}  // namespace kelpor::arduino

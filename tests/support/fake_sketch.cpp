/*
 * Plays a programmer sketch on a pseudo-terminal: its thread gathers the host's bytes, takes whole
 * commands from the front and drives a simulated chip for them. serve() does the reading and the
 * timing, serve_one() checks, runs and records one command, and answer() sends the reply, each
 * applying its share of the faults. Only the thread serves the chip and closes the terminal, while
 * other callers set flags for it. What it recorded is for reading after stop().
 */
#include "fake_sketch.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "text/hex.h"

namespace kelpor::test {
namespace {

constexpr std::uint8_t kCrcEop = 0x20, kInsync = 0x14, kOk = 0x10, kFailed = 0x11, kNosync = 0x15,
                       kUnknown = 0x12;

// How long each command holds the sketch: ENTER_PROGMODE's delays.
constexpr auto kProgmodeDelays = std::chrono::milliseconds(70);

// The bytes a command takes after its letter, CRC_EOP included; 0 for a letter it does not
// serve.
std::size_t length_after(std::uint8_t letter) {
    // A 'V' is followed by four instruction bytes and CRC_EOP, hence 5; a 'B' by twenty parameter
    // bytes and CRC_EOP, hence 21.
    switch (letter) {
        case '0':
        case 'P':
        case 'Q':
            return 1;
        case 'B':
            return 21;
        case 'V':
            return 5;
        default:
            return 0;
    }
}

}  // namespace

FakeSketch::FakeSketch(sim::ChipMemory memory, SketchFaults faults)
    : faults_(std::move(faults)),
      chip_(clock_, sim::ChipConfig{}, std::move(memory)),
      pty_("the fake sketch") {
    // Started once the chip and the terminal exist, since serve() uses both at once.
    thread_ = std::thread([this] { serve(); });
}

FakeSketch::~FakeSketch() { stop(); }

void FakeSketch::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeSketch::commands() const { return commands_; }

termios FakeSketch::settings() const {
    termios settings{};
    // Fails after a hang-up too, as the slave end is closed then.
    if (::tcgetattr(pty_.slave.get(), &settings) != 0)
        throw std::runtime_error("the fake sketch's terminal has no settings");
    return settings;
}

void FakeSketch::set_settings(const termios& settings) {
    if (::tcsetattr(pty_.slave.get(), TCSANOW, &settings) != 0)
        throw std::runtime_error("the fake sketch's terminal takes no settings");
}

void FakeSketch::go_away() {
    // Only a request: the thread closes the terminal itself, so no descriptor is closed while it
    // polls or reads it. The wait ends when that is done, and at once if the thread has already
    // been joined.
    go_away_ = true;
    while (!gone_ && thread_.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeSketch::hang_up() {
    pty_.master = sys::Fd();
    pty_.slave = sys::Fd();
    gone_ = true;
}

// The sketch's UART is at 19200 baud: bytes on a line at another speed are lost both ways.
bool FakeSketch::at_sketch_speed() const {
    termios line{};
    return ::tcgetattr(pty_.slave.get(), &line) == 0 && ::cfgetospeed(&line) == B19200;
}

void FakeSketch::answer(std::vector<std::uint8_t> bytes) {
    // The delay comes before the speed check, so the line's speed at the moment of sending decides
    // whether the answer gets out.
    if (faults_.answers_late.count() != 0) std::this_thread::sleep_for(faults_.answers_late);
    if (faults_.answers_nosync) bytes = {kNosync};
    // Turns INSYNC, OK into INSYNC, FAILED. An answer of one byte is counted but left as it is.
    if (++answers_ == faults_.ends_without_ok && bytes.size() > 1) bytes.back() = kFailed;
    if (at_sketch_speed()) sys::write_fully(pty_.master.get(), bytes.data(), bytes.size());
}

void FakeSketch::serve() {
    const auto started = std::chrono::steady_clock::now();
    while (!stop_) {
        if (go_away_ || (hang_up_at_ && std::chrono::steady_clock::now() >= *hang_up_at_))
            hang_up();
        pollfd ready{pty_.master.get(), POLLIN, 0};
        ::poll(&ready, 1, 20);
        std::array<std::uint8_t, 256> got{};
        const ssize_t n =
            pty_.master.get() < 0 ? 0 : ::read(pty_.master.get(), got.data(), got.size());
        // These bytes have been read already, so they are lost, and they do not count towards
        // lose_byte.
        if (n > 0 && !at_sketch_speed()) continue;
        // A dropped byte leaves its command one short, so the command waits for the next one's
        // letter. That letter then stands where CRC_EOP should be, and NOSYNC is the answer.
        for (ssize_t i = 0; i < n; ++i)
            if (++received_ != faults_.lose_byte) in_.push_back(got[static_cast<std::size_t>(i)]);
        // Taken before anything is served, so it includes what was left over from earlier reads.
        most_waiting_ = std::max(most_waiting_, in_.size());
        if (faults_.silent) in_.clear();
        // Bytes that come before the start stay in in_ and are served afterwards, unless the
        // sketch is silent.
        if (std::chrono::steady_clock::now() - started < faults_.starts_after) continue;
        while (serve_one()) {
        }
    }
}

// One command from the front of what came, as the sketch's avrisp() serves it; false when what
// came holds no whole command yet.
bool FakeSketch::serve_one() {
    if (in_.empty() || pty_.master.get() < 0) return false;
    const std::uint8_t letter = in_.front();
    const std::size_t after = length_after(letter);
    if (after == 0) {
        // CRC_EOP where a command should begin, or a command the sketch knows another way.
        if (letter != kCrcEop && in_.size() < 2) return false;
        in_.pop_front();
        commands_.emplace_back("?");
        if (letter == kCrcEop) {
            answer({kNosync});
        } else {
            // The letter is gone, so the front is now the byte after it. Both are used up,
            // whichever answer is given.
            const bool eop = in_.front() == kCrcEop;
            in_.pop_front();
            answer({eop ? kUnknown : kNosync});
        }
        return true;
    }
    // Nothing is taken yet; the same bytes are looked at again after the next read.
    if (in_.size() < after + 1) return false;
    std::vector<std::uint8_t> command(in_.begin(),
                                      in_.begin() + static_cast<std::ptrdiff_t>(after + 1));
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(after + 1));
    // The full length has been removed by now, so the next command is looked for right behind it.
    if (command.back() != kCrcEop) {
        commands_.emplace_back("?");
        answer({kNosync});
        return true;
    }
    std::string shown(1, static_cast<char>(letter));
    std::uint8_t data = 0;
    switch (letter) {
        case 'B':
            shown += " " + text::hex(command[1], 2);
            break;
        case 'P':
            // A second 'P' before a 'Q' is answered but does not touch the chip. The first raises
            // reset, waits, and then sends the programming enable instruction, which needs reset
            // to be up.
            if (!progmode_) {
                wire_.reset(true);
                std::this_thread::sleep_for(kProgmodeDelays);
                wire_.send(0xAC, 0x53, 0x00, 0x00);
                progmode_ = true;
            }
            break;
        case 'Q':
            wire_.reset(false);
            progmode_ = false;
            break;
        case 'V':
            for (std::size_t i = 1; i <= 4; ++i) shown += " " + text::hex(command[i], 2);
            // The chip's data is the byte clocked in during the fourth byte of the instruction.
            data = wire_.send(command[1], command[2], command[3], command[4])[3];
            break;
        default:
            break;
    }
    commands_.push_back(shown);
    // The command has been run and recorded; only its answer is missing, and only once. The test
    // for an empty text is needed because each string starts with the empty one.
    if (!dropped_ && !faults_.drops_answer_to.empty() &&
        shown.starts_with(faults_.drops_answer_to)) {
        dropped_ = true;
        return true;
    }
    if (letter == 'V') {
        answer({kInsync, data, kOk});
        if (++answered_v_ == faults_.hang_up_after)
            hang_up_at_ = std::chrono::steady_clock::now() + faults_.hangs_up_later;
        // With no delay the terminal closes right here, before another waiting command can be
        // served; otherwise serve() closes it when the time comes.
        if (hang_up_at_ && faults_.hangs_up_later.count() == 0) hang_up();
    } else {
        answer({kInsync, kOk});
    }
    return true;
}

termios shell_settings(termios settings) {
    // Sets what a terminal in line mode has on: line editing, echo, signals and newline
    // translation, at 9600 baud. The other settings stay as given.
    settings.c_iflag |= ICRNL;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    return settings;
}

bool same_settings(const termios& a, const termios& b) {
    // Compared field by field, since the structure's raw bytes may include padding.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace kelpor::test

#include "serial_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include "terminal_speed.h"

namespace kelpor::uno {
namespace {

// What the bench holds of the host's bytes before the wire, as a USB serial converter holds
// some: beyond it a program's writes wait in the terminal.
constexpr std::size_t kHeldFromHost = 256;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + ": " + sys::errno_text(errno));
}

avr_uart_t& uart0_of(avr_t& avr) {
    auto* uart = module_of<avr_uart_t>(avr, "uart", '0');
    if (uart == nullptr) throw std::runtime_error("simavr's ATmega328P has no UART0");
    return *uart;
}

}  // namespace

SerialPty::SerialPty(avr_t& avr)
    : avr_(avr),
      uart_(uart0_of(avr)),
      uart_in_(avr_io_getirq(&avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT)),
      master_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (master_.get() < 0) throw failure("posix_openpt");
    std::array<char, 64> name{};
    if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0 ||
        ::ptsname_r(master_.get(), name.data(), name.size()) != 0)
        throw failure("the pseudo-terminal");
    path_ = name.data();
    // Raw, as a ttyACM's line discipline should be: Linux applies a master's termios to the
    // terminal a program opens.
    termios raw{};
    if (::tcgetattr(master_.get(), &raw) != 0) throw failure("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(master_.get(), TCSANOW, &raw) != 0) throw failure("tcsetattr");
    // Opened and closed once, so that the hang-up shows until a program opens it.
    if (sys::Fd(::open(path_.c_str(), O_RDWR | O_NOCTTY)).get() < 0) throw failure(path_);
    opens_ = sys::Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (opens_.get() < 0 || ::inotify_add_watch(opens_.get(), path_.c_str(), IN_OPEN) < 0)
        throw failure("inotify on " + path_);
    // No console copy of what the sketch sends, no sleep while it polls UCSR0A: the bench keeps
    // the time.
    std::uint32_t flags = 0;
    avr_ioctl(&avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(&avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            uart_sent, this);
}

bool SerialPty::pump() {
    const avr_cycle_count_t frame = frame_cycles();
    pollfd watch{master_.get(), POLLIN, 0};
    if (::poll(&watch, 1, 0) < 0 && errno != EINTR) throw failure("poll");
    const bool open_now = (watch.revents & POLLHUP) == 0;
    const bool opened = (open_now && !open_) || opened_again();
    if (open_ && !open_now) {
        to_host_.clear();
        ::tcflush(master_.get(), TCIOFLUSH);
    }
    open_ = open_now;
    read_host();
    feed_uart(frame);
    write_host();
    keep_pending(uart_.rxc);
    keep_pending(uart_.udrc);
    return opened;
}

void SerialPty::keep_pending(avr_int_vector_t& vector) {
    if (vector.pending == 0) return;
    const avr_int_pending_t& list = avr_.interrupts.pending;
    for (unsigned at = list.read; at != list.write; at = (at + 1) % avr_int_pending_fifo_size)
        if (list.buffer[at] == &vector) return;
    vector.pending = 0;
    if (avr_regbit_get(&avr_, vector.raised) != 0) avr_raise_interrupt(&avr_, &vector);
}

// An open seen by inotify: a program that closes the terminal and opens it again within a
// pump would not show in the hang-up.
bool SerialPty::opened_again() {
    bool opened = false;
    alignas(inotify_event) std::array<char, 4096> events{};
    for (;;) {
        const ssize_t got = ::read(opens_.get(), events.data(), events.size());
        if (got <= 0) return opened;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            if ((event->mask & IN_OPEN) != 0) opened = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void SerialPty::reset() {
    from_host_.clear();
    to_host_.clear();
}

// UART0's frame as the ATmega328P times it, also given to simavr's UART0.
avr_cycle_count_t SerialPty::frame_cycles() {
    constexpr int kDataBits[] = {5, 6, 7, 8, 8, 8, 8, 9};
    const std::uint32_t ubrr = avr_regbit_get(&avr_, uart_.ubrrl) |
                               static_cast<std::uint32_t>(avr_regbit_get(&avr_, uart_.ubrrh) << 8);
    const avr_cycle_count_t bit =
        avr_cycle_count_t{ubrr + 1} * (avr_regbit_get(&avr_, uart_.u2x) != 0 ? 8u : 16u);
    const int size = avr_regbit_get(&avr_, uart_.ucsz) | (avr_regbit_get(&avr_, uart_.ucsz2) << 2);
    const bool parity = (avr_.data[uart_.r_ucsrc] & kUpm) != 0;
    const int stop = 1 + avr_regbit_get(&avr_, uart_.usbs);
    const avr_cycle_count_t frame =
        bit * static_cast<avr_cycle_count_t>(1 + kDataBits[size & 7] + (parity ? 1 : 0) + stop);
    uart_.cycles_per_byte = frame;
    bit_cycles_ = bit;
    return frame;
}

bool SerialPty::speed_matches() const {
    const std::uint64_t host = terminal_baud(master_.get()) * std::uint64_t{bit_cycles_};
    // Within 3 % of UART0's: host baud * cycles per bit against the clock.
    return host * 100 >= std::uint64_t{kClockHz} * 97 &&
           host * 100 <= std::uint64_t{kClockHz} * 103;
}

void SerialPty::read_host() {
    std::array<std::uint8_t, 64> buffer{};
    while (open_ && from_host_.size() < kHeldFromHost) {
        const ssize_t got = ::read(master_.get(), buffer.data(),
                                   std::min(buffer.size(), kHeldFromHost - from_host_.size()));
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN && errno != EIO && errno != EINTR) throw failure("read");
            return;
        }
        // Before the sketch turns UART0's receiver on, simavr drops what comes, as the AVR does.
        if (avr_regbit_get(&avr_, uart_.rxen) != 0 && !speed_matches()) {
            lost_from_host_ += static_cast<std::uint64_t>(got);
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            std::uint8_t value = buffer[static_cast<std::size_t>(i)];
            if (const auto hit = fault()) {
                ++faults_from_host_;
                if (hit->lost) continue;
                value ^= hit->flip;
            }
            from_host_.push_back({avr_.cycle, value});
        }
    }
}

// Each byte starts on the wire when it has come and the byte before is through; UART0 has it
// a frame later.
void SerialPty::feed_uart(avr_cycle_count_t frame) {
    while (!from_host_.empty()) {
        const avr_cycle_count_t start = std::max(wire_free_at_, from_host_.front().at);
        if (start > avr_.cycle) return;
        const std::uint8_t value = from_host_.front().value;
        from_host_.pop_front();
        wire_free_at_ = start + frame;
        avr_raise_irq(uart_in_, value);
    }
}

void SerialPty::write_host() {
    std::array<std::uint8_t, 256> due{};
    std::size_t count = 0;
    while (count < due.size() && count < to_host_.size() && to_host_[count].at <= avr_.cycle) {
        due[count] = to_host_[count].value;
        ++count;
    }
    if (count == 0) return;
    if (!open_) {
        to_host_.erase(to_host_.begin(), to_host_.begin() + static_cast<std::ptrdiff_t>(count));
        return;
    }
    const ssize_t put = ::write(master_.get(), due.data(), count);
    if (put < 0) {
        if (errno != EAGAIN && errno != EIO && errno != EINTR) throw failure("write");
        return;
    }
    to_host_.erase(to_host_.begin(), to_host_.begin() + put);
}

void SerialPty::uart_sent(avr_irq_t* /*irq*/, std::uint32_t value, void* param) {
    auto& pty = *static_cast<SerialPty*>(param);
    const avr_cycle_count_t frame = pty.frame_cycles();
    if (!pty.speed_matches()) {
        ++pty.lost_to_host_;
        return;
    }
    auto byte = static_cast<std::uint8_t>(value);
    if (const auto hit = pty.fault()) {
        ++pty.faults_to_host_;
        if (hit->lost) return;
        byte ^= hit->flip;
    }
    pty.to_host_.push_back({pty.avr_.cycle + frame, byte});
}

std::optional<SerialPty::Fault> SerialPty::fault() {
    if (faults_one_in_ == 0) return std::nullopt;
    // xorshift64*
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    const std::uint64_t draw = random_ * 0x2545F4914F6CDD1Du;
    if ((draw >> 32) % faults_one_in_ != 0) return std::nullopt;
    const auto flip = static_cast<std::uint8_t>(draw >> 8);
    return Fault{(draw & 1) == 0 || flip == 0, flip};
}

}  // namespace kelpor::uno

// The simulated Uno's serial port on a pseudo-terminal, as its USB serial converter gives a
// host /dev/ttyACM0: what a program writes to the terminal goes down the wire into UART0 at the
// baud rate UART0 is set to, and what UART0 sends comes out of the terminal as each byte's
// stop bit ends.
//
// Times are the AVR's: a byte from the host starts on the wire when the wire is free, one
// frame after the one before, and simavr's UART0 takes it one frame later; a byte UART0 sends
// reaches the host one frame after UDR0 was written. simavr 1.6 counts a parity bit in every
// frame (11 bits for 8N1); UART0's frame time is set here from its registers as the ATmega328P
// counts it (start, data bits, the parity bit only when UPM0 enables it, stop bits), on every
// pump, so that 19200 baud 8N1 moves a byte in 520.8 us.
//
// A pty has no DTR and no other modem line (TIOCMGET and TIOCMSET fail with ENOTTY). The bench
// sees a program open the terminal (inotify, and the pty's hang-up ending) and the last one
// close it (the hang-up returns). While nobody has the terminal open,
// what UART0 sends is lost, as a closed ttyACM loses it, and so is what is still on its way to
// the host when the last program closes it. Bytes written at a speed other than UART0's
// (the terminal's termios, within 3 %) are lost in both directions, as a real line garbles
// them, and counted.
//
// A line that corrupts frames can be had too (set_faults): one byte in N each way, at random
// by a fixed sequence, is lost or has bits flipped on its way.
//
// simavr 1.6 can lose UART0's receive or send interrupt: the vector is left marked pending while
// its list of pending interrupts no longer holds it, and every later raise of it is ignored, so
// that the firmware never reads another byte. Each pump finds such a vector and raises it again.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "simavr.h"
#include "sys/posix.h"

namespace kelpor::uno {

class SerialPty {
  public:
    // Makes the terminal and wires it to UART0. Throws std::runtime_error when it cannot.
    explicit SerialPty(avr_t& avr);
    ~SerialPty() = default;
    SerialPty(const SerialPty&) = delete;
    SerialPty& operator=(const SerialPty&) = delete;

    // The terminal's path, /dev/pts/N.
    const std::string& path() const { return path_; }

    // Moves what is due by the AVR's cycle now, both ways; true when a program has opened the
    // terminal since the last call.
    bool pump();
    // After the Uno reset: what was on the wire is lost.
    void reset();

    // Bytes lost to a wrong speed, each way.
    std::uint64_t lost_from_host() const { return lost_from_host_; }
    std::uint64_t lost_to_host() const { return lost_to_host_; }

    // One byte in `one_in` each way lost or changed (half and half); 0: none.
    void set_faults(std::uint32_t one_in) { faults_one_in_ = one_in; }
    // Bytes lost or changed so far, each way.
    std::uint64_t faults_from_host() const { return faults_from_host_; }
    std::uint64_t faults_to_host() const { return faults_to_host_; }

  private:
    struct Byte {
        avr_cycle_count_t at;  // from the host: when it came; to the host: when it is through
        std::uint8_t value;
    };

    static void uart_sent(avr_irq_t* irq, std::uint32_t value, void* param);

    bool opened_again();
    avr_cycle_count_t frame_cycles();
    bool speed_matches() const;
    void read_host();
    void feed_uart(avr_cycle_count_t frame);
    void write_host();
    void keep_pending(avr_int_vector_t& vector);
    // What happens to the next byte where it is hit: lost, or these bits flipped.
    struct Fault {
        bool lost;
        std::uint8_t flip;
    };
    std::optional<Fault> fault();

    avr_t& avr_;
    avr_uart_t& uart_;
    avr_irq_t* uart_in_;
    sys::Fd master_;
    std::string path_;
    sys::Fd opens_;  // inotify's opens of the terminal
    bool open_ = false;
    std::deque<Byte> from_host_, to_host_;
    avr_cycle_count_t bit_cycles_ = 16;   // of UART0's baud rate
    avr_cycle_count_t wire_free_at_ = 0;  // of the wire into UART0
    std::uint64_t lost_from_host_ = 0, lost_to_host_ = 0;
    std::uint32_t faults_one_in_ = 0;
    std::uint64_t random_ = 0x9E3779B97F4A7C15u;
    std::uint64_t faults_from_host_ = 0, faults_to_host_ = 0;
};

}  // namespace kelpor::uno

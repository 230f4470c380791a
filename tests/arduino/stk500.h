// A small STK500 version 1 client, the part of the protocol the ArduinoISP sketch serves for an
// AT89S51 or AT89S52: every command ends with CRC_EOP (20h), every answer opens with INSYNC
// (14h) and ends with OK (10h).
//
//   GET_SYNC        30 20                          14 10
//   SET_DEVICE      42, 20 parameter bytes, 20     14 10   (device code E0h or more: RESET
//                                                           active high)
//   ENTER_PROGMODE  50 20                          14 10
//   UNIVERSAL       56 a b c d 20                  14 x 10 (a b c d go out on SPI; x is the
//                                                           fourth byte that came back)
//   LEAVE_PROGMODE  51 20                          14 10
//
// It talks over a serial port (the Uno bench's pseudo-terminal, a real Uno's ttyACM), raw, 8N1
// at 19200 baud, and waits for each answer up to a time limit. The command bytes and
// SET_DEVICE's parameters are the program's own (arduino/stk500.h).
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arduino/stk500.h"
#include "sys/posix.h"

namespace kelpor::test {

using arduino::kCrcEop, arduino::kInsync, arduino::kOk;

class Stk500 {
  public:
    // Opens the port at `speed` (the sketch's 19200 baud unless given); fails the test when it
    // cannot.
    explicit Stk500(const std::string& port, speed_t speed = B19200);

    // GET_SYNC until the sketch answers 14 10, within `limit` (the sketch may still be starting,
    // or be in the middle of a command whose bytes were lost); the line is quiet afterwards.
    bool sync(std::chrono::milliseconds limit);
    // SET_DEVICE with `device_code` and a flash of `flash_size` bytes.
    bool set_device(std::uint8_t device_code, std::uint32_t flash_size);
    bool enter_progmode();
    bool leave_progmode();
    // One instruction through UNIVERSAL; the chip's fourth byte, or nullopt for another answer.
    std::optional<std::uint8_t> universal(const InstructionBytes& instruction);

    // The bytes of UNIVERSAL for `instruction`, to send several at once.
    static std::vector<std::uint8_t> universal_command(const InstructionBytes& instruction);
    void send(std::span<const std::uint8_t> bytes);
    // Up to `count` bytes, fewer when `limit` passes first.
    std::vector<std::uint8_t> receive(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(2));
    // What comes until the line has been quiet for 30 ms is dropped.
    void drain();

  private:
    bool empty_reply(std::vector<std::uint8_t> command);

    sys::Fd fd_;
};

}  // namespace kelpor::test

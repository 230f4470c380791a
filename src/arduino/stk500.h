// The part of STK500 version 1 that the ArduinoISP sketch serves and an AT89S51 or AT89S52
// needs, over a serial line. Every command ends with CRC_EOP (20h); every answer opens with
// INSYNC (14h) and ends with OK (10h):
//
//   GET_SYNC        30 20                        14 10
//   SET_DEVICE      42, 20 parameter bytes, 20   14 10    (a device code of E0h or more makes
//                                                         the sketch's RESET active high)
//   ENTER_PROGMODE  50 20                        14 10    (RESET pulsed and held high, 70 ms of
//                                                         the sketch's delays, its own enable)
//   UNIVERSAL       56 a b c d 20                14 x 10  (a b c d go out on SPI; x is the byte
//                                                         that came back during d)
//   LEAVE_PROGMODE  51 20                        14 10    (RESET low, the chip's lines let go)
//
// The sketch's page commands are an AVR's and are never sent. UNIVERSAL commands may be sent
// ahead of their answers (kept in order); every other command waits for its answer. Each answer
// may take up to the answer limit (10 s unless given), whatever the line's speed: a sketch that
// answers late is waited for. Another answer, or none in time, throws device::DeviceError
// saying which command it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arduino/serial_line.h"
#include "platform/programmer.h"

namespace kelpor::arduino {

inline constexpr std::uint8_t kCrcEop = 0x20, kInsync = 0x14, kOk = 0x10;
// How long an answer may take at most, a GET_SYNC's included.
inline constexpr std::chrono::seconds kAnswerLimit{10};

inline constexpr std::uint8_t kGetSync = 0x30, kSetDevice = 0x42, kEnterProgmode = 0x50,
                              kLeaveProgmode = 0x51, kUniversal = 0x56;

// SET_DEVICE with its 20 parameters, CRC_EOP last: the sketch keeps them, and for these parts
// uses only the device code.
std::vector<std::uint8_t> set_device_command(std::uint8_t device_code, std::uint32_t flash_size);

class Stk500 {
  public:
    explicit Stk500(SerialLine& line, std::chrono::milliseconds answer_limit = kAnswerLimit)
        : line_(line), answer_limit_(answer_limit) {}

    // GET_SYNC, each on a quiet line, until the sketch answers 14 10 within `limit`: it may be
    // starting (a bootloader before it, its LEDs flashing), in the middle of a command whose
    // bytes were lost, or slow to answer. The line is quiet afterwards, a late answer dropped.
    bool sync(std::chrono::milliseconds limit);
    // One GET_SYNC answered, nothing on its way: the sketch is still there.
    void get_sync();
    void set_device(std::uint8_t device_code, std::uint32_t flash_size);
    void enter_progmode();
    // Every UNIVERSAL on its way answered first.
    void leave_progmode();
    // The same within twice `limit`, whatever signals come, for a run that is ending: what is
    // on its way is let come unread (a wait that a signal cut short may have read part of an
    // answer) until the line is quiet.
    void leave_progmode_within(std::chrono::milliseconds limit);

    void send_universal(const InstructionBytes& instruction);
    // The answer of the oldest UNIVERSAL on its way.
    std::uint8_t take_universal();
    std::size_t on_the_way() const { return on_the_way_; }

  private:
    struct Wait {
        Clock::time_point by;
        Signals signals = Signals::end_the_wait;
    };
    Wait answer_wait() const;
    // What comes until the line has been quiet for `quiet` (at most for `limit`, or `quiet`
    // where that is longer), dropped; how many bytes came.
    std::size_t let_come(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    void leave(const Wait& wait);
    std::uint8_t take(const Wait& wait);
    void empty_reply(std::vector<std::uint8_t> command, const char* name, const Wait& wait);
    std::vector<std::uint8_t> answer(std::size_t count, const char* name, const Wait& wait);

    SerialLine& line_;
    std::chrono::milliseconds answer_limit_;
    std::size_t on_the_way_ = 0;
};

}  // namespace kelpor::arduino

// The program's whole state: one record that lives for the run, shared by every routine.
// Routines take a Run (the record and the platform it runs on) and work on its named fields.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "parts/parts.h"
#include "platform/platform.h"

namespace kelpor {

namespace link {
class Link;
}

// The largest memory of any part, from the parts' rows: image_buffer holds it.
inline constexpr std::uint16_t kImageBufferSize =
    std::max(parts::kLargestFlash, parts::kLargestEeprom);
// The longest file name the record holds, its NUL not counted: the longest path Linux takes
// (PATH_MAX, 4096 with the NUL).
inline constexpr std::size_t kMaxFileName = 4095;
// The delay steps per 10 ms that calibration aims for: kelpor's, and kelpor-slow's (about 39 us
// a step, for long cables and sluggish port cards). Each build is the program with one of them
// (KELPOR_CAL_TARGET, src/CMakeLists.txt).
inline constexpr std::uint16_t kCalTarget = 1920;
inline constexpr std::uint16_t kSlowCalTarget = 256;
// Retries of a byte being programmed: counted down before each read-back, so at most 79.
inline constexpr std::uint8_t kRetryBudget = 80;

struct RunState {
    std::uint16_t cal_target = 0;              // delay steps wanted per 10 ms; a build constant
    std::uint16_t delay_count = 0x4000;        // busy-loop iterations of one unit delay
    std::uint16_t cal_step = 0x4000;           // calibration search step
    std::atomic<std::uint8_t> timer_flag = 0;  // kEventWaitEnded set by the timer service
    std::uint8_t cal_rounds = 16;              // calibration measurements left
    std::uint8_t op_letter = 0;                // P, R, C, Z or L
    std::uint16_t data_port = 0;               // printer-port base: the data register
    std::uint16_t status_port = 0;             // base + 1: the status register
    std::uint16_t image_size = 0;              // the part's flash size for F, 2048 otherwise
    std::uint8_t mem_letter = 0;               // F, E, Z, or the digit 1, 2 or 3
    std::uint8_t port_shadow = 0;              // the value last written to the data register
    std::uint8_t expected_byte = 0;            // byte being programmed
    std::uint8_t spi_out = 0;                  // byte to shift out
    std::uint8_t spi_in = 0;                   // byte shifted in
    std::uint8_t retries_left = kRetryBudget;  // read-back budget of the byte being programmed
    std::uint16_t address = 0;                 // chip address of the current byte
    std::uint16_t byte_count = 0;              // number of valid image bytes
    std::uint16_t file_handle = 0;             // handle of the open image file
    std::array<char, kMaxFileName + 1> file_name{};  // NUL-terminated
    std::array<std::uint16_t, 4> lpt_base{};         // LPT1 to LPT4 bases; 0 = no port
    // The part the run programs, given to the run when it is made (Run), as cal_target is. A
    // field of the record because every routine of the link and the operations reads it, as
    // they read data_port: each instruction is built from its forms, and the memory sizes, the
    // erase and the lock order are its. Where find_part is set, the part is found in the socket
    // before the operation (link::find_chip_part), and this one is taken where no part answers.
    const parts::Part* part = &parts::default_part();
    bool find_part = false;
    // The chosen port's programmer where one of its own clock stands behind it
    // (Platform::programmer), from the platform when the port digit is read; nullptr: the
    // port's lines. Every instruction goes through the programmer this chooses
    // (link/programmer.h).
    Programmer* programmer = nullptr;
    std::array<std::uint8_t, kImageBufferSize> image_buffer{};  // byte n is chip address n
    // The page last read, where the memory is read a page at a time: byte n is the page's nth.
    std::array<std::uint8_t, parts::kLargestPage> page_buffer{};
};

// The part a run is for, as the user gives it: this part, or (find) the part found in the
// socket, this one where no part answers.
struct PartChoice {
    const parts::Part* part = &parts::default_part();
    bool find = false;
};

struct Run {
    Run(Platform& platform_, std::uint16_t cal_target, PartChoice part = {}) : platform(platform_) {
        state.cal_target = cal_target;
        state.part = part.part;
        state.find_part = part.find;
    }
    RunState state;
    Platform& platform;
    // What the link keeps for the run beside the record (link/link.h): the instructions on
    // their way, the port's lines as a programmer. Made by the link when the run first sends.
    std::shared_ptr<link::Link> link;
};

}  // namespace kelpor

// Where the chip's instructions go once built (instructions.h builds them from the part's row):
// the transport, at the level of whole instructions (bytes out and the bytes that come back,
// RESET, waits). Two stand behind the chosen port, as RunState::programmer says:
// - its lines (lines_transport.cpp): every bit made here through port_out and port_in (spi.h),
//   RESET a bit of the data register, the long delay around it and each wait counted by the
//   calibrated loop or the platform's event wait. One instruction at a time: it is on the wire
//   as it is sent, its answer clocked in then.
// - a programmer of whole instructions (programmer_transport.cpp, Platform::instruction_port),
//   which makes the lines itself on its own clock and takes four-byte instructions, several on
//   their way at once. Nothing is timed by the calibrated loop there: RESET's settle is the
//   programmer's, and a wait is real time on the platform's clock.
//
// The routines below keep the instructions on their way (RunState::on_the_way, answering): an
// operation sends instructions ahead while room_on_the_way says so and takes their answers in
// the order they were sent. On the lines there is room for one, so sending ahead changes
// nothing on the wire: each instruction is sent, and its answer taken, before the next.
//
// How a memory is read is the row's and the transport's together (link::page_read_size): a
// page at a time where the row gives the memory a page read and the transport takes pages (the
// lines), else a byte at a time, the reads sent ahead (a programmer of whole instructions,
// whose four-byte exchange returns one byte, or a part without a page read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/run_state.h"

namespace kelpor::link {

// One instruction as the transport moves it: its bytes in the order they go, each most
// significant bit first; a byte whose bit is set in `clocked_in` is the chip's answer, clocked
// in while MOSI keeps its level (its value in `bytes` is not sent on the lines). A page read
// clocks `page_in` bytes in after its bytes, each as an answer is, into RunState::page_buffer
// (only a transport that takes_pages() is given one); its answer is the page's last byte.
struct Instruction {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t length = 0;
    std::uint8_t clocked_in = 0;
    std::uint16_t page_in = 0;
    // Whether the chip answers it: a byte clocked in, or a page.
    bool answers() const { return clocked_in != 0 || page_in != 0; }
};

class Transport {
  public:
    Transport() = default;
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    Transport(Transport&&) = delete;
    Transport& operator=(Transport&&) = delete;

    // Instructions it takes on their way at once: 1 on the lines.
    virtual std::size_t depth(Run& run) const = 0;
    // Whether it sends bytes as they are given (the lines), or only whole four-byte
    // instructions.
    virtual bool sends_any_bytes() const = 0;
    // Whether it takes a page read, an instruction of page_in bytes more (the lines), or only
    // instructions of a byte's answer: where it does not, a memory the part reads by page is
    // read a byte at a time.
    virtual bool takes_pages() const = 0;
    // RESET high, and as long as the chip needs before its programming enable.
    virtual void raise_reset(Run& run) const = 0;
    // The instruction on its way.
    virtual void send(Run& run, const Instruction& instruction) const = 0;
    // The byte clocked in during the last byte of the oldest instruction on its way.
    virtual std::uint8_t answer(Run& run) const = 0;
    // At least `microseconds` with RESET high, nothing on its way.
    virtual void hold(Run& run, std::uint32_t microseconds) const = 0;
    // Every line low, once what is on its way is done (its answers dropped): the target leaves
    // reset and runs.
    virtual void release(Run& run) const = 0;
};

const Transport& lines_transport();
const Transport& programmer_transport();
// The chosen port's: RunState::programmer's where there is one, else the lines.
const Transport& transport_of(const RunState& s);

// The instruction on its way.
void send_instruction(Run& run, const Instruction& instruction);
// The answer of the oldest instruction on its way that clocks one in, into spi_in; those sent
// before it (writes, which clock in none) are done too.
void take_answer(Run& run);
// Whether one more instruction may go on its way; instructions that clock in no answer are
// taken from the front to make room.
bool room_on_the_way(Run& run);
// Every instruction on its way done, its answer dropped: spi_in keeps its value.
void drop_on_the_way(Run& run);
// One instruction sent and done, its answer (where it clocks one in) in spi_in.
void exchange(Run& run, const Instruction& instruction);

}  // namespace kelpor::link

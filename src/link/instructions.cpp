#include "link/instructions.h"

#include "link/delay.h"
#include "link/port_lines.h"
#include "link/spi.h"

namespace kelpor::link {
namespace {

void send(Run& run, std::uint8_t byte) {
    run.state.spi_out = byte;
    spi_send_byte(run);
}

// The address's high bits and the form code: 001 read and 010 write for the code flash; the
// data EEPROM's forms are those plus 100.
std::uint8_t first_byte(const RunState& s, std::uint8_t code_form) {
    const auto form = static_cast<std::uint8_t>(s.mem_letter == 'E' ? code_form + 4 : code_form);
    return static_cast<std::uint8_t>(((s.address >> 8) << 3) | form);
}

void send_address(Run& run, std::uint8_t code_form) {
    send(run, first_byte(run.state, code_form));
    send(run, static_cast<std::uint8_t>(run.state.address & 0xFF));
}

}  // namespace

void enter_programming_mode(Run& run) {
    run.state.port_shadow = kReset;
    write_shadow(run);
    long_delay(run);
    send(run, 0xAC);
    send(run, 0x53);
    send(run, 0x00);
}

void release_port(Run& run) {
    run.platform.port_out(run.state.data_port, 0x00);
    long_delay(run);
}

void read_memory_byte(Run& run) {
    send_address(run, 0x01);
    spi_receive_byte(run);
}

void write_memory_byte(Run& run, std::uint8_t data) {
    send_address(run, 0x02);
    send(run, data);
}

void send_chip_erase(Run& run) {
    send(run, 0xAC);
    send(run, 0x04);
    send(run, 0x00);
}

void send_write_lock_bits(Run& run, std::uint8_t lock_byte) {
    send(run, 0xAC);
    send(run, lock_byte);
    send(run, 0x00);
}

}  // namespace kelpor::link

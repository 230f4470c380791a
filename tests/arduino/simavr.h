// libsimavr's headers for the Uno bench, with the few facts of the ATmega328P's data sheet the
// bench needs beyond what simavr's own structures give: which port bits are the Uno's ISP pins,
// and the bits of the SPI and UART registers it reads. simavr's headers are C, written for a C
// compiler; they come in as system headers, so that the project's warnings stay on our code.
#pragma once

#include <cstdint>
#include <string_view>

extern "C" {
#include <avr_spi.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_elf.h>
#include <sim_interrupts.h>
#include <sim_io.h>
#include <sim_irq.h>
}

namespace kelpor::uno {

inline constexpr std::uint32_t kClockHz = 16000000;  // the Uno's crystal

// Port B's registers in the data space (I/O address + 20h).
inline constexpr avr_io_addr_t kPinB = 0x23, kDdrB = 0x24, kPortB = 0x25;

// The Uno's pins on port B: D10 PB2 (the sketch's RESET), D11 PB3 (MOSI), D12 PB4 (MISO), D13
// PB5 (SCK).
inline constexpr std::uint8_t kD10 = 1u << 2, kD11 = 1u << 3, kD12 = 1u << 4, kD13 = 1u << 5;
inline constexpr int kD12Bit = 4;

// SPCR: SPE (enable) bit 6, DORD (LSB first) 5, MSTR 4, CPOL 3, CPHA 2, SPR1:0 1:0. SPSR: WCOL
// bit 6, SPI2X 0.
inline constexpr std::uint8_t kSpe = 1u << 6, kDord = 1u << 5, kMstr = 1u << 4, kCpol = 1u << 3,
                              kCpha = 1u << 2, kSpr = 0x03;
inline constexpr std::uint8_t kWcol = 1u << 6, kSpi2x = 1u << 0;

// UCSR0C: UPM01:00 (parity) bits 5:4.
inline constexpr std::uint8_t kUpm = 0x30;

// simavr's module of one kind ("spi", "uart") and name ('0'), the first of its list.
template <typename Module>
Module* module_of(avr_t& avr, const char* kind, char name) {
    for (avr_io_t* io = avr.io_port; io != nullptr; io = io->next) {
        if (io->kind == nullptr || std::string_view(io->kind) != kind) continue;
        auto* module = reinterpret_cast<Module*>(io);  // the module's first member is its io
        if (module->name == name || name == 0) return module;
    }
    return nullptr;
}

}  // namespace kelpor::uno

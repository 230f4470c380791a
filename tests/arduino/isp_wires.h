// The Uno bench's wires between the simulated Uno and the simulated chip: D10 (PB2) to
// RST, D11 (PB3, MOSI) to P1.5, D13 (PB5, SCK) to P1.7, and P1.6 back to D12 (PB4, MISO). The
// chip (sim::Chip) is driven at pin level, as through the printer-port cable, at the AVR's
// cycle of each change, on the chip's clock that counts the AVR's cycles (CycleClock).
//
// A pin's level is what the ATmega328P drives on it: the PORTB bit where DDRB makes it an
// output, and the SPI's own SCK and MOSI while the SPI is an enabled master (SPE and MSTR), as
// the data sheet's alternate port functions give them. A pin that is not driven floats: RST
// is then low (the target board's reset resistor to ground), SCK and MOSI high (port 1's
// pull-ups). Every write of PORTB, DDRB, PINB or SPCR is looked at, and the chip is told of
// each change. A read of PINB is a status read of the chip, as a firmware that moves the pins
// itself reads MISO: the chip's observers see it, as they see the printer port's.
//
// simavr's SPI moves whole bytes and touches no pin; it also ends every byte 100 us after SPDR
// is written, whatever the SPI clock. So the wires take over SPDR's writes: a byte written to
// SPDR of the enabled master is sent bit by bit at the SPI clock that SPCR and SPSR select
// (F_CPU / 4 ... / 128, halved by SPI2X), in the mode CPOL, CPHA and DORD give. Each SCK edge
// is one pin change at its own cycle, MOSI set up half a clock before the sampling edge, MISO
// sampled from the chip on it (a status read); after the last edge the byte sampled is handed
// to simavr's SPI as its input, which sets SPIF and what SPDR reads. With the sketch's clock
// (16 MHz / 128) the chip sees SCK high and low 4 us each, a byte in 64 us. MISO is also put on
// PB4's input, as the AVR's pin would read it. A write of SPDR while a byte is going out is
// ignored and sets WCOL, as on the ATmega.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chip.h"
#include "sim/clock.h"
#include "simavr.h"

namespace kelpor::uno {

// The chip's time is the AVR's: its cycle count at 16 MHz, in whole nanoseconds. An access
// costs nothing of its own; it acts at the cycle the wires give it (the edge it drives), or
// at the AVR's cycle now. Times never go back.
class CycleClock final : public sim::Clock {
  public:
    explicit CycleClock(const avr_t& avr) : avr_(avr) {}

    // The next access acts at `cycle`.
    void at(avr_cycle_count_t cycle) { at_ = cycle; }
    static std::uint64_t ns_of(avr_cycle_count_t cycle) {
        return cycle * 1000 / (kClockHz / 1000000);
    }

    std::uint64_t now_ns() override { return ns_of(avr_.cycle); }
    std::uint64_t start_access(std::uint32_t us) override;
    void end_access() override { at_.reset(); }

  private:
    const avr_t& avr_;
    std::optional<avr_cycle_count_t> at_;
    std::uint64_t last_ns_ = 0;
};

class IspWires {
  public:
    // Throws std::runtime_error when simavr's SPI or port B cannot be wired.
    IspWires(avr_t& avr, sim::Chip& chip, CycleClock& clock);
    ~IspWires() = default;
    IspWires(const IspWires&) = delete;
    IspWires& operator=(const IspWires&) = delete;

    // After the AVR was reset: a byte going out is lost, the pins are as the reset left them.
    void reset();

  private:
    struct Lines {
        bool reset, mosi, sck;
    };

    static void register_written(avr_irq_t* irq, std::uint32_t value, void* param);
    static std::uint8_t pins_read(avr_t* avr, avr_io_addr_t addr, void* param);
    static void spdr_written(avr_t* avr, avr_io_addr_t addr, std::uint8_t value, void* param);
    static avr_cycle_count_t edge_due(avr_t* avr, avr_cycle_count_t when, void* param);

    bool spi_master() const;
    Lines lines() const;
    void drive(avr_cycle_count_t cycle);
    void start_transfer(std::uint8_t value);
    avr_cycle_count_t edge(avr_cycle_count_t when);
    bool next_bit();

    avr_t& avr_;
    sim::Chip& chip_;
    CycleClock& clock_;
    avr_spi_t& spi_;
    avr_irq_t* miso_in_;
    // simavr's own read of PINB, which the wires pass the read on to.
    avr_io_read_t pins_read_ = nullptr;
    void* pins_read_param_ = nullptr;
    std::uint8_t driven_;  // the data byte last given to the chip

    // The SPI's own lines and the byte going out.
    bool spi_sck_ = false, spi_mosi_ = false;
    bool sending_ = false;
    std::uint8_t out_ = 0, in_ = 0, control_ = 0;
    int edges_ = 0;  // of the 16 of a byte, done
    int bits_out_ = 0;
    avr_cycle_count_t half_period_ = 0;
};

}  // namespace kelpor::uno

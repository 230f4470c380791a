#include "isp_wires.h"

#include <algorithm>
#include <stdexcept>

#include "cable/pinout.h"

extern "C" {
#include <avr_ioport.h>
}

namespace kelpor::uno {
namespace {

constexpr std::uint8_t kReset = cable::kCable.reset;
constexpr std::uint8_t kMosi = cable::kCable.mosi;
constexpr std::uint8_t kSck = cable::kCable.sck;
constexpr std::uint8_t kMiso = cable::kCable.miso;

// The data byte that gives the chip these lines, as the cable would.
std::uint8_t data_of(bool reset, bool mosi, bool sck) {
    return static_cast<std::uint8_t>((reset ? kReset : 0) | (mosi ? kMosi : 0) | (sck ? kSck : 0));
}

// F_CPU / 4, 16, 64 or 128 by SPR1:0, twice as fast with SPI2X: cycles per SCK period.
avr_cycle_count_t spi_period(std::uint8_t spcr, std::uint8_t spsr) {
    constexpr avr_cycle_count_t kDividers[] = {4, 16, 64, 128};
    const avr_cycle_count_t divider = kDividers[spcr & kSpr];
    return (spsr & kSpi2x) != 0 ? divider / 2 : divider;
}

}  // namespace

std::uint64_t CycleClock::start_access(std::uint32_t /*us*/) {
    last_ns_ = std::max(last_ns_, ns_of(at_.value_or(avr_.cycle)));
    return last_ns_;
}

IspWires::IspWires(avr_t& avr, sim::Chip& chip, CycleClock& clock)
    : avr_(avr),
      chip_(chip),
      clock_(clock),
      spi_([&]() -> avr_spi_t& {
          auto* spi = module_of<avr_spi_t>(avr, "spi", 0);
          if (spi == nullptr) throw std::runtime_error("simavr's ATmega328P has no SPI");
          return *spi;
      }()),
      miso_in_(avr_io_getirq(&avr, AVR_IOCTL_IOPORT_GETIRQ('B'), kD12Bit)),
      driven_(data_of(chip.pins().reset, chip.pins().mosi, chip.pins().sck)) {
    auto& spdr = avr_.io[AVR_DATA_TO_IO(spi_.r_spdr)].w;
    // simavr's own SPI write, which the wires stand in for; anything else there is not known.
    if (spdr.param != &spi_ || miso_in_ == nullptr)
        throw std::runtime_error("simavr's SPI data register or port B is not as expected");
    spdr.c = spdr_written;
    spdr.param = this;
    auto& pin = avr_.io[AVR_DATA_TO_IO(kPinB)].r;
    pins_read_ = pin.c;
    pins_read_param_ = pin.param;
    if (pins_read_ == nullptr) throw std::runtime_error("simavr's port B has no PINB read");
    pin.c = pins_read;
    pin.param = this;
    for (const avr_io_addr_t watched : {kPinB, kDdrB, kPortB, spi_.r_spcr})
        avr_irq_register_notify(avr_iomem_getirq(&avr_, watched, nullptr, AVR_IOMEM_IRQ_ALL),
                                register_written, this);
    drive(avr_.cycle);
}

void IspWires::reset() {
    avr_cycle_timer_cancel(&avr_, edge_due, this);
    sending_ = false;
    spi_sck_ = spi_mosi_ = false;
    drive(avr_.cycle);
}

void IspWires::register_written(avr_irq_t* /*irq*/, std::uint32_t /*value*/, void* param) {
    auto& wires = *static_cast<IspWires*>(param);
    wires.drive(wires.avr_.cycle);
}

std::uint8_t IspWires::pins_read(avr_t* avr, avr_io_addr_t addr, void* param) {
    auto& wires = *static_cast<IspWires*>(param);
    wires.clock_.at(avr->cycle);
    wires.chip_.read_status();
    return wires.pins_read_(avr, addr, wires.pins_read_param_);
}

bool IspWires::spi_master() const {
    const std::uint8_t spcr = avr_.data[spi_.r_spcr];
    return (spcr & kSpe) != 0 && (spcr & kMstr) != 0;
}

IspWires::Lines IspWires::lines() const {
    const std::uint8_t ddr = avr_.data[kDdrB], port = avr_.data[kPortB];
    const bool master = spi_master();
    const bool idle_sck = (avr_.data[spi_.r_spcr] & kCpol) != 0;
    const auto level = [&](std::uint8_t pin, bool spi_level, bool floating) {
        if ((ddr & pin) == 0) return floating;
        return master ? spi_level : (port & pin) != 0;
    };
    return {(ddr & kD10) != 0 && (port & kD10) != 0, level(kD11, spi_mosi_, true),
            level(kD13, sending_ ? spi_sck_ : idle_sck, true)};
}

void IspWires::drive(avr_cycle_count_t cycle) {
    const Lines now = lines();
    const std::uint8_t data = data_of(now.reset, now.mosi, now.sck);
    if (data == driven_) return;
    driven_ = data;
    clock_.at(cycle);
    chip_.write_data(data);
    avr_raise_irq(miso_in_, chip_.pins().miso ? 1 : 0);
}

void IspWires::spdr_written(avr_t* avr, avr_io_addr_t addr, std::uint8_t value, void* param) {
    auto& wires = *static_cast<IspWires*>(param);
    // The write clears SPIF, as simavr's own does.
    avr_regbit_clear(avr, wires.spi_.spi.raised);
    if (wires.sending_) {
        avr->data[wires.spi_.r_spsr] |= kWcol;
        return;
    }
    avr_core_watch_write(avr, addr, value);
    if (wires.spi_master()) wires.start_transfer(value);
}

void IspWires::start_transfer(std::uint8_t value) {
    control_ = avr_.data[spi_.r_spcr];
    half_period_ = std::max<avr_cycle_count_t>(1, spi_period(control_, avr_.data[spi_.r_spsr]) / 2);
    out_ = value;
    in_ = 0;
    edges_ = 0;
    bits_out_ = 0;
    sending_ = true;
    spi_sck_ = (control_ & kCpol) != 0;
    // Mode 0 and 2 put the first bit out at once, half a clock before its sampling edge.
    if ((control_ & kCpha) == 0) spi_mosi_ = next_bit();
    drive(avr_.cycle);
    avr_cycle_timer_register(&avr_, half_period_, edge_due, this);
}

// The next bit to put out, most significant first (least with DORD).
bool IspWires::next_bit() {
    const int bit = (control_ & kDord) != 0 ? bits_out_ : 7 - bits_out_;
    ++bits_out_;
    return ((out_ >> bit) & 1) != 0;
}

avr_cycle_count_t IspWires::edge_due(avr_t* /*avr*/, avr_cycle_count_t when, void* param) {
    return static_cast<IspWires*>(param)->edge(when);
}

// Edge 1, 3, ... 15 leads (SCK leaves its idle level), 2, 4, ... 16 trails. Mode 0 and 2
// sample on the leading edges and shift on the trailing ones; mode 1 and 3 the other way.
avr_cycle_count_t IspWires::edge(avr_cycle_count_t when) {
    if (!spi_master()) {  // the SPI was turned off in the middle of the byte
        sending_ = false;
        drive(when);
        return 0;
    }
    ++edges_;
    const bool leading = edges_ % 2 == 1;
    const bool samples = leading == ((control_ & kCpha) == 0);
    spi_sck_ = !spi_sck_;
    if (!samples && bits_out_ < 8 && edges_ < 16) spi_mosi_ = next_bit();
    drive(when);
    if (samples) {
        clock_.at(when);
        const bool miso = (chip_.read_status() & kMiso) != 0;
        const int index = (edges_ - 1) / 2;  // of the bits sampled
        const int bit = (control_ & kDord) != 0 ? index : 7 - index;
        if (miso) in_ = static_cast<std::uint8_t>(in_ | (1u << bit));
    }
    if (edges_ < 16) return when + half_period_;
    sending_ = false;
    avr_raise_irq(spi_.io.irq + SPI_IRQ_INPUT, in_);
    return 0;
}

}  // namespace kelpor::uno

// The whole program through the GPIO port, in process: the chip bench (chip_bench.h) with
// gpio::GpioPort between the program and the simulated chip. Each data-register write and
// status read goes through the port to the fake kernel's /dev/gpiochip0, whose lines the cable
// is on drive the chip as the GPIO stand-in of the end-to-end tests does for the real
// executable: RESET, SCK and MOSI from the outputs' levels, MISO from the chip. Each run opens
// the port and finishes it after (its lines driven low and given back), as the host does, and
// keeps the lines' record as that stand-in writes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cable/pinout.h"
#include "chip_bench.h"
#include "device/port_device.h"
#include "fake_kernel.h"
#include "gpio/gpio_options.h"
#include "gpio/gpio_port.h"

namespace kelpor::test {

class GpioBench {
  public:
    explicit GpioBench(sim::ChipConfig config = bench_config(),
                       sim::ChipMemory memory = sim::ChipMemory::blank(),
                       std::string device = "gpio:/dev/gpiochip0")
        : bench(config, std::move(memory)), device_(std::move(device)) {
        const gpio::GpioOptions options = gpio::parse_gpio_description(device_);
        for (std::size_t i = 0; i < wires_.size(); ++i)
            wires_[i] = {options.lines[i], cable::kCable.*gpio::kPins[i].bit};
        FakeGpioChip& chip = kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2711", 58);
        chip.on_set = [this, &chip](const std::vector<std::uint32_t>&) {
            std::uint8_t data = 0;
            for (std::size_t i = 0; i < 3; ++i)
                if (chip.level(wires_[i].line)) data |= wires_[i].bit;
            bench.chip.write_data(data);
        };
        chip.drive = [this](std::uint32_t line) -> std::optional<bool> {
            if (line != wires_[3].line) return std::nullopt;
            return (bench.chip.read_status() & wires_[3].bit) != 0;
        };
        kernel.on_granted = [this, &chip] { requested_ = chip.requested(); };
        bench.platform.data_sink = [this](std::uint8_t value) { port_->write_data(value); };
        bench.platform.status_source = [this] { return port_->read_status(); };
    }

    // The command, the port opened before it and finished after it.
    Outcome run(std::string_view command) {
        kernel.sets.clear();
        kernel.log.clear();
        requested_.clear();
        port_ = gpio::open_gpio_port(kernel, gpio::parse_gpio_description(device_));
        Outcome outcome = bench.run(command);
        port_->finish();
        port_.reset();
        return outcome;
    }

    // As the stand-in writes it: "requested=L,... changed=L,... high=L,... released=N" (the
    // lines requested, those ever driven to another level, those high when the request was
    // closed; "-" for none).
    std::string record() const {
        std::set<std::uint32_t> requested(requested_.begin(), requested_.end()), changed;
        std::map<std::uint32_t, bool> level;
        for (const FakeKernel::Set& set : kernel.sets)
            for (const std::uint32_t line : set.lines) {
                const bool high =
                    std::find(set.high.begin(), set.high.end(), line) != set.high.end();
                if (high != level[line]) changed.insert(line);
                level[line] = high;
            }
        std::set<std::uint32_t> high;
        for (const auto& [line, is_high] : level)
            if (is_high) high.insert(line);
        const bool released =
            std::find(kernel.log.begin(), kernel.log.end(), "close request") != kernel.log.end();
        return "requested=" + list(requested) + " changed=" + list(changed) +
               " high=" + list(high) + " released=" + (released ? "1" : "0");
    }

    ChipBench bench;
    FakeKernel kernel;

  private:
    struct Wire {
        std::uint32_t line;
        std::uint8_t bit;
    };

    static std::string list(const std::set<std::uint32_t>& lines) {
        std::string text;
        for (const std::uint32_t line : lines)
            text += (text.empty() ? "" : ",") + std::to_string(line);
        return text.empty() ? "-" : text;
    }

    std::string device_;
    std::array<Wire, 4> wires_{};  // RESET, SCK, MOSI, MISO: in the order of gpio::kPins
    std::vector<std::uint32_t> requested_;
    std::unique_ptr<device::PortDevice> port_;
};

}  // namespace kelpor::test

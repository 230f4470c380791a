// KELPOR's firmware loaded as a user loads it: the Uno bench with the Uno's own bootloader
// (Debian's optiboot) and nothing else in its flash, reset whenever its port is opened, as a
// real Uno is by DTR. Debian's avrdude writes kelpor-firmware.hex through the bootloader with
// the README's command and verifies it; then the firmware the bootloader starts answers as
// KELPOR's and drives the simulated AT89S52; an open runs the bootloader again, which verifies
// the flash once more and starts the firmware again.
//
// Without simavr, avr-gcc, arduino-core-avr's bootloader or avrdude the test skips with the
// reason; where KELPOR_ARDUINO_REQUIRED is set (CI) it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "arduino/firmware_session.h"
#include "arduino/serial_line.h"
#include "device/port_device.h"
#include "ihex/ihex.h"
#include "images.h"
#include "named_parts.h"
#include "process.h"
#include "sim/chip_memory.h"
#include "sim/state_file.h"
#include "temp_dir.h"
#include "uno_bench_process.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace firmware = arduino::firmware;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUnoHz = 16000000;

// The AT89S52's instructions (its data sheet): four bytes, the answer in the fourth.
Instruction enable() { return {{0xAC, 0x53, 0x00, 0x00}, 4, 0x08, 0}; }
Instruction read_code(std::uint16_t address) {
    return {{0x20, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0},
            4,
            0x08,
            0};
}
Instruction read_page(std::uint8_t page) { return {{0x30, page, 0, 0}, 2, 0, 256}; }
CheckedWrite checked_write(std::uint16_t address, std::uint8_t value) {
    const auto high = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address);
    return {{{0x40, high, low, value}, 4, 0, 0}, read_code(address), value, 79, 406000};
}

// The host's session with the firmware on the bench's port, as kelpor opens it.
struct Session {
    explicit Session(const std::string& port) : line(port, firmware::kBootBaud), uno(line) {}
    arduino::SerialLine line;
    arduino::FirmwareSession uno;
};

// The bytes of an Intel HEX file.
std::size_t bytes_in(const std::string& hex) {
    std::ifstream in(hex, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto decoded = ihex::decode(text.str());
    if (!std::holds_alternative<ihex::Image>(decoded)) return 0;
    std::size_t count = 0;
    for (const auto& [address, run] : std::get<ihex::Image>(decoded).runs()) count += run.size();
    return count;
}

class FirmwareUpload : public test::UploadBenchTest {
  protected:
    std::string chip() const { return dir.path("c.sim"); }

    // avrdude as the README gives it, writing (w) or verifying (v) the firmware's hex.
    test::ProcessResult avrdude(char operation) const {
        const std::string memory = std::string("flash:") + operation + ":" KELPOR_FIRMWARE_HEX ":i";
        test::ProcessResult ran =
            test::run_process(test::avrdude_path(), {"-p", "atmega328p", "-c", "arduino", "-P",
                                                     bench->port(), "-b", "115200", "-U", memory});
        std::cout << ran.err;
        return ran;
    }
    // The firmware's session on the chip: its identity, a page read and a checked write of
    // 5Ah at 1F00h, which the page read back holds.
    void drive_the_chip(const sim::ChipMemory& memory) const {
        Session session(bench->port());
        arduino::FirmwareSession& uno = session.uno;
        EXPECT_EQ(uno.hello(10s).name, "KELPOR") << "the bootloader's second, then the firmware";
        const std::uint16_t phase = firmware::cycles_of(734, kUnoHz);
        uno.raise({true, 20000, phase, phase, phase});
        uno.send(enable());
        EXPECT_EQ(uno.answer().byte, 0x69) << "the enable's answer";
        uno.send(read_page(0x01));
        EXPECT_EQ(uno.answer().page,
                  Bytes(memory.code.begin() + 0x100, memory.code.begin() + 0x200));
        uno.send(checked_write(0x1F00, 0x5A));
        EXPECT_TRUE(uno.answer().matched);
        uno.send(read_page(0x1F));
        EXPECT_EQ(uno.answer().page.front(), 0x5A);
        uno.release();
    }
    void TearDown() override {
        if (bench) std::cout << bench->stop().err;
    }

    test::TempDir dir;
    std::optional<test::UnoBench> bench;
};

TEST_F(FirmwareUpload, AvrdudeLoadsItThroughTheBootloaderAndItDrivesTheChip) {
    sim::ChipMemory memory = sim::ChipMemory::blank(test::model("AT89S52"));
    const Bytes code = test::pattern(0x1000, 37);
    std::copy(code.begin(), code.end(), memory.code.begin());
    sim::save_state_file(chip(), memory);
    bench.emplace("sim:" + chip(), std::vector<std::string>{"--reset-on-open=0"},
                  test::Firmware::bootloader);
    ASSERT_FALSE(bench->port().empty());
    {
        Session session(bench->port());
        EXPECT_THROW(session.uno.hello(3s), device::DeviceError) << "a blank flash answers nothing";
    }

    const test::ProcessResult written = avrdude('w');
    ASSERT_EQ(written.exit_code, 0) << "avrdude failed";
    const std::string loaded = std::to_string(bytes_in(KELPOR_FIRMWARE_HEX)) + " bytes of flash";
    EXPECT_THAT(written.err, HasSubstr("device signature = 0x1e950f"));
    EXPECT_THAT(written.err, HasSubstr(loaded + " written"));
    EXPECT_THAT(written.err, HasSubstr(loaded + " verified"));
    drive_the_chip(memory);

    const test::ProcessResult verified = avrdude('v');
    EXPECT_EQ(verified.exit_code, 0) << "the bootloader did not run again on the open";
    EXPECT_THAT(verified.err, HasSubstr(loaded + " verified"));
    {
        Session session(bench->port());
        EXPECT_EQ(session.uno.hello(10s).name, "KELPOR") << "the firmware started again";
    }

    const test::ProcessResult ended = bench->stop();
    bench.reset();
    std::cout << ended.err;
    ASSERT_EQ(ended.exit_code, 0) << ended.err;
    memory.code[0x1F00] = 0x5A;
    EXPECT_EQ(sim::load_state_file(chip()).code, memory.code);
}

}  // namespace
}  // namespace kelpor

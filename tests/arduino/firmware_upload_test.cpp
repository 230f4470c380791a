// KELPOR's firmware loaded as a user loads it: the Uno bench with the Uno's own bootloader
// (Debian's optiboot) and nothing else in its flash, reset whenever its port is opened, as a
// real Uno is by DTR. Debian's avrdude writes kelpor-firmware.hex through the bootloader with
// the README's command and verifies it; then the firmware the bootloader starts answers as
// KELPOR's and kelpor programs the simulated AT89S52 through it; an open runs the bootloader again,
// which verifies the flash once more and starts the firmware again.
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
    // kelpor as the README gives it, through the firmware avrdude loaded: the image
    // programmed into the chip and verified.
    void program_the_chip(const Bytes& image) const {
        std::ofstream(dir.path("IMG.BIN"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        const test::ProcessResult ran = test::run_process(
            KELPOR_BINARY, {"--lpt1=arduino:" + bench->port(), "--chip=at89s52", "/PF1", "IMG.BIN"},
            dir.root());
        std::cout << ran.err;
        EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
        EXPECT_THAT(ran.err, HasSubstr("KELPOR's firmware")) << "the firmware answered";
    }
    void TearDown() override {
        if (bench) std::cout << bench->stop().err;
    }

    test::TempDir dir;
    std::optional<test::UnoBench> bench;
};

TEST_F(FirmwareUpload, AvrdudeLoadsItThroughTheBootloaderAndKelporProgramsTheChip) {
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
    const Bytes image = test::pattern(0x1000, 91);
    program_the_chip(image);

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
    std::fill(memory.code.begin(), memory.code.end(), 0xFF);  // erased first
    std::copy(image.begin(), image.end(), memory.code.begin());
    EXPECT_EQ(sim::load_state_file(chip()).code, memory.code);
}

}  // namespace
}  // namespace kelpor

// The console routines' exact bytes.
#include "run/console.h"

#include <gtest/gtest.h>

#include <string>

#include "run/messages.h"
#include "test_platform.h"

namespace kelpor {
namespace {

// Each test gets a fresh fixture: it sets fields of run.state, calls one print routine and
// compares everything that reached platform.console.
class Console : public ::testing::Test {
  protected:
    // Declared before run, which is constructed from it; members are initialised in declaration
    // order.
    test::TestPlatform platform;
    kelpor::Run run{platform, kelpor::kCalTarget};
};

// Console output accumulates over both loops, so the expected text is one unbroken string: 0Ah
// gives "0A" and port 378h gives "0378", zero-padded and without separators.
TEST_F(Console, HexBytesAndPorts) {
    for (int v : {0x00, 0x0A, 0xA5, 0xFF}) print_hex_byte(run, static_cast<std::uint8_t>(v));
    for (int port : {0x378, 0x3BC, 0x0000, 0xABCD}) {
        run.state.data_port = static_cast<std::uint16_t>(port);
        print_port(run);
    }
    EXPECT_EQ(platform.console,
              "000AA5FF"
              "037803BC0000ABCD");
}

TEST_F(Console, ProgressRulerHasOneHyphenPerWholeBlockAndAtLeastOne) {
    // The pairs sit on either side of the block edges: 511 / 256 is 1 and 512 / 256 is 2, while 0
    // and 255 would give 0 and still show one hyphen.
    const std::pair<std::uint16_t, std::size_t> kRulers[] = {
        {0, 1}, {255, 1}, {256, 1}, {511, 1}, {512, 2}, {2048, 8}, {8192, 32}};
    for (const auto& [count, hyphens] : kRulers) {
        platform.console.clear();
        run.state.byte_count = count;
        print_progress_ruler(run);
        EXPECT_EQ(platform.console, std::string(hyphens, '-') + "\r") << count;
    }
}

TEST_F(Console, NameStopsAtItsNulAndShowsEveryOtherByte) {
    const char kName[] = "A$B.BIN\0XYZ";
    // The whole array is copied, so XYZ lies in the buffer behind the first NUL and would show if
    // printing ran past it.
    std::copy(std::begin(kName), std::end(kName), run.state.file_name.begin());
    print_name(run);
    EXPECT_EQ(platform.console, "A$B.BIN");
}

struct Header {
    std::uint8_t op, mem;
    std::string_view direction, memory;
};

TEST_F(Console, OperationHeaderNamesPortFileDirectionAndMemory) {
    const Header kHeaders[] = {
        {'P', 'F', msg_dir_program, msg_mem_flash},
        {'R', 'E', msg_dir_read, msg_mem_eeprom},
        {'C', 'F', msg_dir_compare, msg_mem_flash},
        {'C', 'E', msg_dir_compare, msg_mem_eeprom},
    };
    run.state.data_port = 0x278;
    // Nine bytes are the eight characters and the NUL that ends the printed name.
    std::copy_n("P500.BIN", 9, run.state.file_name.begin());
    for (const Header& h : kHeaders) {
        platform.console.clear();
        run.state.op_letter = h.op;
        run.state.mem_letter = h.mem;
        print_operation_header(run);
        EXPECT_EQ(platform.console, std::string(msg_banner) + "0278" + std::string(msg_file_label) +
                                        "P500.BIN" + std::string(h.direction) +
                                        std::string(h.memory) + "\r\n");
    }
}

}  // namespace
}  // namespace kelpor

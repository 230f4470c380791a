// Bit transfer: the exact data-register writes and status reads of one byte.
#include "link/spi.h"

#include <gtest/gtest.h>

#include <vector>

#include "link_fixture.h"
#include "test_platform.h"

namespace kelpor {
namespace {

using Spi = test::LinkFixture;

TEST_F(Spi, SendsMostSignificantBitFirstWithThreeWritesPerBit) {
    run.state.spi_out = 0xAC;
    link::spi_send_byte(run);
    // clang-format off
    const std::vector<std::uint8_t> kAC = {  // one line per bit: MOSI, SCK up, SCK down
        0x30, 0x70, 0x30,
        0x10, 0x50, 0x10,
        0x30, 0x70, 0x30,
        0x10, 0x50, 0x10,
        0x30, 0x70, 0x30,
        0x30, 0x70, 0x30,
        0x10, 0x50, 0x10,
        0x10, 0x50, 0x10};
    // clang-format on
    EXPECT_EQ(platform.data_writes(), kAC);
    EXPECT_EQ(run.state.spi_out, 0xAC);
    EXPECT_EQ(run.state.port_shadow, 0x10);  // SCK low, MOSI at bit 0

    run.state.spi_out = 0x53;
    link::spi_send_byte(run);
    EXPECT_EQ(run.state.port_shadow, 0x30) << "MOSI stays at the last bit sent";
    for (const auto& access : platform.port_log) {
        EXPECT_TRUE(access.is_write);
        EXPECT_EQ(access.address, 0x378);
    }
}

TEST_F(Spi, SendingZeroStillWritesEveryBit) {
    run.state.spi_out = 0x00;
    link::spi_send_byte(run);
    const auto writes = platform.data_writes();
    ASSERT_EQ(writes.size(), 24u);
    for (std::size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i], i % 3 == 1 ? 0x50 : 0x10) << i;
}

struct Received {
    std::vector<bool> miso;  // MISO level at each of the eight reads
    std::uint8_t expected;
};

TEST_F(Spi, ReceivesStatusBitSixAndIgnoresTheOtherStatusBits) {
    const Received kCases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1}, 0xFF},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00},
        {{1, 0, 1, 0, 0, 1, 0, 1}, 0xA5},
        {{0, 0, 0, 0, 0, 0, 0, 1}, 0x01},
    };
    const std::uint8_t kNoise[] = {0xBF, 0x3F, 0x87, 0x00, 0xFF, 0x9D, 0x22, 0xA4};
    for (const Received& c : kCases) {
        platform.port_log.clear();
        run.state.port_shadow = 0x30;  // MOSI high from the last bit sent
        std::size_t i = 0;
        platform.status_source = [&] {
            const auto noise = static_cast<std::uint8_t>(kNoise[i] & ~0x40);
            return static_cast<std::uint8_t>(noise | (c.miso[i++] ? 0x40 : 0));
        };
        link::spi_receive_byte(run);
        EXPECT_EQ(run.state.spi_in, c.expected);
        ASSERT_EQ(platform.port_log.size(), 24u);
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const test::PortAccess kBit[] = {{true, 0x378, 0x70},
                                             {false, 0x379, platform.port_log[3 * bit + 1].value},
                                             {true, 0x378, 0x30}};
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(platform.port_log[3 * bit + k], kBit[k]) << bit << "/" << k;
        }
    }
}

}  // namespace
}  // namespace kelpor

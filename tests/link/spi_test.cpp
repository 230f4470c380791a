// Bit transfer: the exact data-register writes and status reads of one byte.
#include "link/spi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "link/delay.h"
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

// One SCK phase as the port log shows it: from the write that made one edge to the write that
// made the next, the busy loop's iterations in between and whether MISO was read in it.
struct Phase {
    bool high;
    std::uint32_t iterations;
    bool read;
};

std::vector<Phase> sck_phases(const std::vector<test::PortAccess>& log, std::uint32_t start) {
    std::vector<Phase> phases;
    bool sck = false, read = false;
    std::uint32_t edge_at = start;
    for (const test::PortAccess& a : log) {
        if (!a.is_write) {
            read = true;
            continue;
        }
        const bool now = (a.value & cable::kCable.sck) != 0;
        if (now == sck) continue;
        phases.push_back({sck, a.ticks - edge_at, read});
        sck = now;
        read = false;
        edge_at = a.ticks;
    }
    return phases;
}

// Every phase is at least H and a port access: the high phases are H + U sending and H
// receiving, and each low phase, the one before the first bit too, holds H.
TEST_F(Spi, EveryPhaseHoldsAtLeastHalfADelay) {
    for (const std::uint16_t count : std::vector<std::uint16_t>{0, 1, 2, 3, 1565, 14208, 32768}) {
        platform.port_log.clear();
        run.state.delay_count = count;
        const std::uint32_t h = std::max<std::uint32_t>(count >> 1, 1);
        const std::uint32_t u = std::max<std::uint32_t>(count, 1);
        const std::uint32_t start = link::busy_loop_ticks();
        run.state.spi_out = 0xA5;
        link::spi_send_byte(run);
        link::spi_receive_byte(run);
        run.state.spi_out = 0x3C;
        link::spi_send_byte(run);
        const std::vector<Phase> phases = sck_phases(platform.port_log, start);
        ASSERT_EQ(phases.size(), 48u) << count;  // 24 bits: a low phase, then a high one
        int receive_highs = 0;
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const Phase& p = phases[i];
            if (!p.high) {
                EXPECT_GE(p.iterations, h) << count << ": low phase " << i;
                continue;
            }
            receive_highs += p.read ? 1 : 0;
            EXPECT_EQ(p.iterations, p.read ? h : h + u) << count << ": high phase " << i;
        }
        EXPECT_EQ(receive_highs, 8) << count;
    }
}

}  // namespace
}  // namespace kelpor

// The chip's state file and the device that keeps it: real files in a temporary directory.
#include "sim/state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "programmer.h"
#include "sim/sim_device.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using sim::ChipMemory;

ChipMemory patterned() {
    ChipMemory m;
    for (std::size_t a = 0; a < m.code.size(); ++a) m.code[a] = static_cast<std::uint8_t>(a ^ 0x5A);
    for (std::size_t a = 0; a < m.data.size(); ++a) m.data[a] = static_cast<std::uint8_t>(a + 1);
    m.lock = 0x3F;
    return m;
}

std::string reason_of(const std::string& description) {
    try {
        sim::open_sim_device(description, 0x378);
    } catch (const device::DeviceError& e) {
        return e.what();
    }
    return "(opened)";
}

TEST(StateFile, LayoutAndRoundTrip) {
    test::TempDir dir;
    const std::string path = dir.path("chip.sim");
    sim::save_state_file(path, patterned());
    const auto bytes = test::read_bytes(path);
    ASSERT_EQ(bytes.size(), 10257u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "AT89S8252 SIM v1");
    EXPECT_EQ(bytes[16 + 0x100], 0x5A ^ 0x00);
    EXPECT_EQ(bytes[16 + 8192 + 5], 6);
    EXPECT_EQ(bytes.back(), 0x3F);
    EXPECT_EQ(sim::load_state_file(path), patterned());
    EXPECT_EQ(dir.snapshot().size(), 1u) << "nothing left beside it";
}

TEST(StateFile, MissingFileIsABlankChip) {
    test::TempDir dir;
    EXPECT_EQ(sim::load_state_file(dir.path("none.sim")), ChipMemory::blank());
}

TEST(StateFile, OtherFilesAreRefusedAndLeftAlone) {
    const auto good = sim::encode_state(patterned());
    const auto resized = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + 16);
        bytes.resize(size, 0xFF);
        return bytes;
    };
    auto other_header = good;
    other_header[15] = '2';
    for (const auto& bytes : {resized(10256), resized(10258), other_header, resized(0)}) {
        test::TempDir dir;
        const std::string path = dir.path("bad.sim");
        test::write_bytes(path, bytes);
        const std::string reason = reason_of("sim:" + path);
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
        EXPECT_EQ(test::read_bytes(path), bytes) << "untouched";
    }
}

// Holding the chip: saving renames a new file over the old one, and the chip must stay held.
TEST(SimDevice, ASecondRunOnTheSameChipIsRefused) {
    test::TempDir dir;
    const std::string description = "sim:" + dir.path("c.sim");
    auto first = sim::open_sim_device(description, 0x378);
    EXPECT_NE(reason_of(description).find("in use by another run"), std::string::npos);
    first->finish();
    EXPECT_NE(reason_of(description).find("in use by another run"), std::string::npos)
        << "after the save";
    first.reset();
    EXPECT_EQ(reason_of(description), "(opened)");
    EXPECT_EQ(reason_of("sim:" + dir.path("other.sim")), "(opened)");
}

// Driven through the port device on the real clock, then kept by the destructor.
TEST(SimDevice, KeepsWhatWasProgrammed) {
    test::TempDir dir;
    const std::string path = dir.path("c.sim");
    test::write_bytes(path, sim::encode_state(ChipMemory::blank()));
    {
        auto device = sim::open_sim_device("sim:" + path + ",write-us=0", 0x278);
        EXPECT_EQ(device->base(), 0x278);
        test::Programmer<device::PortDevice> wire(*device);
        wire.reset(true);
        ::usleep(11000);
        wire.enable();
        wire.write_code(0x1FFF, 0xA5);
        wire.write_data(0x0000, 0x12);
    }
    ChipMemory expected = ChipMemory::blank();
    expected.code[0x1FFF] = 0xA5;
    expected.data[0] = 0x12;
    EXPECT_EQ(sim::load_state_file(path), expected);
}

}  // namespace
}  // namespace kelpor

// The chip's state file and the device that keeps it: real files in a temporary directory.
#include "sim/state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "images.h"
#include "sim/sim_device.h"
#include "state_layout.h"
#include "temp_dir.h"
#include "three_byte_programmer.h"

namespace kelpor {
namespace {

using sim::ChipMemory;

// Code byte a holds 7a + 1, data byte a 3a + 1; LB1 and LB2 are programmed.
ChipMemory patterned() {
    ChipMemory m = test::patterned_chip(7, 3);
    m.lock = 0x3F;
    return m;
}

std::string reason_of(const std::string& description) {
    try {
        sim::open_sim_device(description);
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
    ASSERT_EQ(bytes.size(), test::kStateFileSize);
    const auto at = [&](std::size_t offset) { return bytes.begin() + static_cast<long>(offset); };
    EXPECT_EQ(std::string(at(0), at(test::kStateHeaderSize)), test::kStateHeader);
    EXPECT_EQ(std::vector(at(test::kStateCodeAt), at(test::kStateDataAt)), test::pattern(8192, 7));
    EXPECT_EQ(std::vector(at(test::kStateDataAt), at(test::kStateLockAt)), test::pattern(2048, 3));
    EXPECT_EQ(bytes[test::kStateLockAt], 0x3F);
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
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + test::kStateHeaderSize);
        bytes.resize(size, 0xFF);
        return bytes;
    };
    auto other_header = good;
    other_header[15] = '2';
    for (const auto& bytes : {resized(test::kStateFileSize - 1), resized(test::kStateFileSize + 1),
                              other_header, resized(0)}) {
        test::TempDir dir;
        const std::string path = dir.path("bad.sim");
        test::write_bytes(path, bytes);
        const std::string reason = reason_of("sim:" + path);
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
        EXPECT_EQ(test::read_bytes(path), bytes) << "untouched";
    }
}

// Holding the chip through each name that reaches its file. Saving renames a new file over
// the old one, so that the names part; the chip stays held through both until the run is over.
TEST(SimDevice, ASecondRunOnTheSameChipIsRefused) {
    const struct {
        const char* what;
        int (*make)(const char* target, const char* name);  // the second run's name; null: same
    } kNames[] = {
        {"the same name", nullptr}, {"a hard link", ::link}, {"a symbolic link", ::symlink}};
    for (const auto& name : kNames) {
        test::TempDir dir;
        const std::string chip = dir.path("c.sim");
        test::write_bytes(chip, sim::encode_state(ChipMemory::blank()));
        std::string other = chip;
        if (name.make) {
            other = dir.path("other.sim");
            ASSERT_EQ(name.make(chip.c_str(), other.c_str()), 0) << name.what;
        }
        auto first = sim::open_sim_device("sim:" + chip + ",write-us=0");
        EXPECT_NE(reason_of("sim:" + other).find("in use by another run"), std::string::npos)
            << name.what;
        EXPECT_EQ(reason_of("sim:" + dir.path("new.sim")), "(opened)") << "another chip is free";
        test::ThreeByteProgrammer<device::PortDevice> wire(*first);
        wire.reset(true);
        ::usleep(11000);
        wire.enable();
        wire.write_code(0x0000, 0x12);
        first->finish();
        ASSERT_EQ(sim::load_state_file(chip).code[0], 0x12) << name.what << ": saved";
        EXPECT_NE(reason_of("sim:" + other).find("in use by another run"), std::string::npos)
            << name.what << ", after the save";
        first.reset();
        EXPECT_EQ(reason_of("sim:" + other), "(opened)") << name.what;
    }
}

// Driven through the port device on the real clock, then kept by the destructor.
TEST(SimDevice, KeepsWhatWasProgrammed) {
    test::TempDir dir;
    const std::string path = dir.path("c.sim");
    test::write_bytes(path, sim::encode_state(ChipMemory::blank()));
    {
        auto device = sim::open_sim_device("sim:" + path + ",write-us=0");
        test::ThreeByteProgrammer<device::PortDevice> wire(*device);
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

// Each part's state file, and which part a simulated chip is: the file's, else part=NAME's,
// else the default part the host gives. Real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "four_byte_programmer.h"
#include "images.h"
#include "named_parts.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "state_layout.h"
#include "sys/usage_error.h"
#include "temp_dir.h"
#include "traced_run.h"

namespace kelpor {
namespace {

using sim::ChipMemory;
using Part = const sim::PartModel*;
using Bytes = std::vector<std::uint8_t>;

struct PartFile {
    const char* name;
    Part part;
    test::StateLayout layout;
};

const PartFile kPartFiles[] = {
    {"AT89S8252", &test::model("AT89S8252"), test::kAt89s8252State},
    {"AT89S51", &test::model("AT89S51"), test::kAt89s51State},
    {"AT89S52", &test::model("AT89S52"), test::kAt89s52State},
};

void PrintTo(const PartFile& p, std::ostream* os) { *os << p.name; }

// A file of the layout: code byte a is 7a + 1, data byte a 3a + 1, LB1 and LB2 programmed.
Bytes file_bytes(const test::StateLayout& layout) {
    Bytes bytes(layout.header.begin(), layout.header.end());
    for (const auto& part :
         {test::pattern(layout.code_size, 7), test::pattern(layout.data_size, 3)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    bytes.push_back(0x3F);
    return bytes;
}

// The same chip as a memory.
ChipMemory patterned(const PartFile& p) {
    ChipMemory m = ChipMemory::blank(*p.part);
    const auto code = test::pattern(p.layout.code_size, 7);
    const auto data = test::pattern(p.layout.data_size, 3);
    std::copy(code.begin(), code.end(), m.code.begin());
    std::copy(data.begin(), data.end(), m.data.begin());
    m.lock = 0x3F;
    return m;
}

class PartFiles : public ::testing::TestWithParam<PartFile> {};

TEST_P(PartFiles, LayoutAndRoundTrip) {
    test::TempDir dir;
    const std::string path = dir.path("chip.sim");
    sim::save_state_file(path, patterned(GetParam()));
    EXPECT_EQ(test::read_bytes(path), file_bytes(GetParam().layout));
    EXPECT_EQ(sim::load_state_file(path), patterned(GetParam()));
}

// A file as an earlier version wrote it, or as a user made it, is the chip in the socket: the
// host's default part does not change it, and a run that changes nothing leaves it alone.
TEST_P(PartFiles, AFileWrittenByHandLoadsAndKeepsItsPart) {
    test::TempDir dir;
    const std::string path = dir.path("chip.sim");
    const Bytes bytes = file_bytes(GetParam().layout);
    test::write_bytes(path, bytes);
    EXPECT_EQ(sim::load_state_file(path), patterned(GetParam()));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    for (const Part default_part : sim::part_models())
        sim::open_sim_device("sim:" + path, default_part->name)->finish();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten";
    EXPECT_EQ(test::read_bytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartFiles, ::testing::ValuesIn(kPartFiles),
                         [](const auto& param) { return std::string(param.param.name); });

// A header and a size of different parts.
TEST(PartFile, AHeaderOfOnePartWithTheSizeOfAnotherIsRefused) {
    const auto mixed = [](const test::StateLayout& header_of, const test::StateLayout& size_of) {
        Bytes bytes(header_of.header.begin(), header_of.header.end());
        bytes.resize(size_of.size(), 0xFF);
        return bytes;
    };
    for (const Bytes& bytes : {mixed(test::kAt89s52State, test::kAt89s8252State),
                               mixed(test::kAt89s8252State, test::kAt89s52State),
                               mixed(test::kAt89s51State, test::kAt89s52State),
                               mixed(test::kAt89s52State, test::kAt89s51State)}) {
        test::TempDir dir;
        const std::string path = dir.path("bad.sim");
        test::write_bytes(path, bytes);
        try {
            sim::open_sim_device("sim:" + path);
            ADD_FAILURE() << "opened " << std::string(bytes.begin(), bytes.begin() + 16);
        } catch (const device::DeviceError& e) {
            const std::string reason = e.what();
            EXPECT_NE(reason.find(path), std::string::npos) << reason;
            EXPECT_NE(reason.find("8209 starting \"AT89S52   SIM v1\""), std::string::npos)
                << reason;
        }
        EXPECT_EQ(test::read_bytes(path), bytes) << "untouched";
    }
}

enum class Socket { empty, at89s8252, at89s51, at89s52 };

struct PartChoice {
    Socket file;
    const char* option;  // after "sim:PATH"
    Part default_part;
    Part part;            // of the chip, when opened
    const char* refusal;  // what the usage error says; null: opened
};

const PartChoice kPartChoices[] = {
    {Socket::empty, "", &test::model("AT89S8252"), &test::model("AT89S8252"), nullptr},
    {Socket::empty, "", &test::model("AT89S52"), &test::model("AT89S52"), nullptr},
    {Socket::empty, ",part=at89s52", &test::model("AT89S8252"), &test::model("AT89S52"), nullptr},
    {Socket::empty, ",part=AT89S51", &test::model("AT89S52"), &test::model("AT89S51"), nullptr},
    {Socket::empty, ",part=At89S8252", &test::model("AT89S51"), &test::model("AT89S8252"), nullptr},
    {Socket::at89s8252, "", &test::model("AT89S52"), &test::model("AT89S8252"), nullptr},
    {Socket::at89s51, "", &test::model("AT89S8252"), &test::model("AT89S51"), nullptr},
    {Socket::at89s52, ",part=at89s52", &test::model("AT89S51"), &test::model("AT89S52"), nullptr},
    {Socket::at89s8252, ",part=at89s51", &test::model("AT89S8252"), &test::model("AT89S8252"),
     "holds an AT89S8252, not the AT89S51 that part= names"},
    {Socket::at89s52, ",part=AT89S8252", &test::model("AT89S52"), &test::model("AT89S52"),
     "holds an AT89S52, not the AT89S8252 that part= names"},
    {Socket::at89s51, ",part=at89s52", &test::model("AT89S51"), &test::model("AT89S51"),
     "holds an AT89S51, not the AT89S52 that part= names"},
};

// A chip made anew is kept once a run changes it: code byte 0 made 00h, by the instructions of
// the part it is to be (another part takes none of them, and no file is made). The AT89S8252
// takes programming enable 10 ms after RESET rose.
void write_first_byte(device::PortDevice& device, Part part) {
    if (part == &test::model("AT89S8252")) {
        test::ThreeByteProgrammer<device::PortDevice> wire(device);
        wire.reset(true);
        ::usleep(11000);
        wire.enable();
        wire.write_code(0, 0x00);
        return;
    }
    test::FourByteProgrammer<device::PortDevice> wire(device);
    wire.reset(true);
    ::usleep(1000);
    wire.enable();
    wire.write_code(0, 0x00);
}

// "c.sim" in the directory: a blank chip of the socket's part, or none for an empty socket.
std::string chip_file(const test::TempDir& dir, Socket socket) {
    std::string path = dir.path("c.sim");
    if (socket != Socket::empty)
        sim::save_state_file(
            path, ChipMemory::blank(*kPartFiles[static_cast<std::size_t>(socket) - 1].part));
    return path;
}

TEST(PartOption, TheFilesPartElsePartElseTheDefault) {
    for (const PartChoice& c : kPartChoices) {
        test::TempDir dir;
        const std::string path = chip_file(dir, c.file);
        const auto label = ::testing::Message()
                           << static_cast<int>(c.file) << c.option << " " << c.default_part->name;
        try {
            const auto device =
                sim::open_sim_device("sim:" + path + c.option, c.default_part->name);
            if (c.file == Socket::empty) write_first_byte(*device, c.part);
            device->finish();
            EXPECT_EQ(c.refusal, nullptr) << label << ": opened";
        } catch (const sys::UsageError& e) {
            ASSERT_NE(c.refusal, nullptr) << label << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(path + " " + c.refusal), std::string::npos)
                << label << ": " << e.what();
        }
        EXPECT_TRUE(std::filesystem::exists(path)) << label;
        EXPECT_EQ(sim::load_state_file(path).part, c.part) << label;
    }
}

struct StuckCase {
    const char* options;  // after "sim:PATH"
    Socket file;
    Part default_part;
    const char* refusal;  // after "simulated chip option "; null: opened
};

// stuck= lies in the code memory of the part the chip is, made anew or held in its file: an
// AT89S51's ends at 0FFFh.
TEST(PartOption, AStuckAddressLiesInThePartsCodeMemory) {
    const StuckCase kCases[] = {
        {",stuck=1000", Socket::empty, &test::model("AT89S51"),
         "\"stuck=1000h\": the AT89S51's code memory ends at 0FFFh"},
        {",part=at89s51,stuck=1FFF", Socket::empty, &test::model("AT89S8252"),
         "\"stuck=1FFFh\": the AT89S51's code memory ends at 0FFFh"},
        {",stuck=0x1000", Socket::at89s51, &test::model("AT89S52"),
         "\"stuck=1000h\": the AT89S51's code memory ends at 0FFFh"},
        {",stuck=0FFF", Socket::empty, &test::model("AT89S51"), nullptr},
        {",stuck=1FFF", Socket::at89s52, &test::model("AT89S51"), nullptr},
        {",stuck=1FFFh", Socket::empty, &test::model("AT89S8252"), nullptr},
    };
    for (const StuckCase& c : kCases) {
        test::TempDir dir;
        const std::string path = chip_file(dir, c.file);
        try {
            sim::open_sim_device("sim:" + path + c.options, c.default_part->name);
            EXPECT_EQ(c.refusal, nullptr) << c.options << ": opened";
        } catch (const sys::UsageError& e) {
            ASSERT_NE(c.refusal, nullptr) << c.options << ": " << e.what();
            EXPECT_EQ(e.what(), std::string("simulated chip option ") + c.refusal) << c.options;
        }
    }
}

TEST(PartOption, NamesInAnyCaseAndNoOthers) {
    for (const auto& [option, part] : {std::pair{"part=at89s51", &test::model("AT89S51")},
                                       std::pair{"part=AT89S52", &test::model("AT89S52")},
                                       std::pair{"part=at89S8252", &test::model("AT89S8252")}})
        EXPECT_EQ(sim::parse_sim_description(std::string("sim,") + option).part, part) << option;
    for (const char* option : {"part=at89c51", "part=at89s5", "part=", "part"}) {
        try {
            sim::parse_sim_description(std::string("sim:c.sim,") + option);
            ADD_FAILURE() << option << " accepted";
        } catch (const sys::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + option + "\""),
                      std::string::npos)
                << e.what();
        }
    }
    try {
        sim::parse_sim_description("sim,part=at89c51");
    } catch (const sys::UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("expected at89s8252, at89s51 or at89s52"),
                  std::string::npos)
            << e.what();
    }
}

// A chip that is not kept is the part too: it answers as one on the real clock.
TEST(PartOption, AChipWithoutAFileAnswersAsItsPart) {
    for (const auto& [description, default_part, signature] :
         {std::tuple{"sim,part=at89s52", &test::model("AT89S8252"), 0x52},
          std::tuple{"sim", &test::model("AT89S51"), 0x51}}) {
        auto device = sim::open_sim_device(description, default_part->name);
        test::FourByteProgrammer<device::PortDevice> wire(*device);
        wire.reset(true);
        ::usleep(1000);
        EXPECT_EQ(wire.enable(), 0x69) << description;
        EXPECT_EQ(wire.read_signature(0x100), signature) << description;
    }
}

using test::TracedRun;

// The real program, whose chip file "c.sim" is an AT89S8252's after its first run.
TEST_F(TracedRun, PartNamingAnotherPartThanTheFileIsAUsageError) {
    ASSERT_EQ(kelpor("write-us=20", "/L11").exit_code, 0);
    const Bytes before = test::read_bytes(dir.path("c.sim"));
    const auto run = kelpor("part=at89s52", "/ZZ1");
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kelpor: LPT1 (sim:c.sim,part=at89s52): the chip file c.sim holds an AT89S8252, "
              "not the AT89S52 that part= names (a chip file keeps its part)\n");
    EXPECT_EQ(test::read_bytes(dir.path("c.sim")), before);
}

// Made once a run changes the chip: not by the AT89S8252's instructions, which it does not take.
TEST_F(TracedRun, ANewChipFileIsThePartNamed) {
    kelpor("part=AT89S52", "/L11");
    EXPECT_FALSE(std::filesystem::exists(dir.path("c.sim")));
    ASSERT_EQ(kelpor("part=AT89S52", "--chip=at89s52 /L11").exit_code, 0);
    const Bytes state = test::read_bytes(dir.path("c.sim"));
    ASSERT_EQ(state.size(), test::kAt89s52State.size());
    EXPECT_EQ(std::string(state.begin(), state.begin() + 16), test::kAt89s52State.header);
}

}  // namespace
}  // namespace kelpor

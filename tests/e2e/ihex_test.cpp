// The real kelpor with Intel HEX images, against the 8051 tools users have: SDCC builds the
// example, makebin and objcopy say which bytes its .ihx holds, srec_cat and objcopy read back
// the HEX a read writes. Malformed files are refused before the chip is touched, at their
// first faulty line however long the file; a file larger than kelpor's address space decodes
// in any order of records, and a signal ends its decode.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "console_text.h"
#include "hex_text.h"
#include "launcher.h"
#include "run/messages.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string tool(const std::string& name) {
    std::string path = program_on_path(name);
    if (path.empty())
        ADD_FAILURE() << name << " is not on PATH (scripts/install-deps --tests installs it)";
    return path.empty() ? name : path;
}

// kelpor's address space in the runs that show its memory bounded: less than the files they
// read. The sanitizers reserve far more than any limit, so there the runs go unbounded.
constexpr std::uint64_t kAddressSpace = 64 << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBounded = false;
#else
constexpr bool kBounded = true;
#endif

Bytes padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0xFF);
    return bytes;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class IhexBinary : public ::testing::Test {
  protected:
    // kelpor on the chip in dir, run in dir unless told otherwise.
    Launcher on_chip(const std::string& cwd = "") const {
        return {.device = "sim:" + dir.path("CHIP.SIM") + ",write-us=50",
                .setup = {.cwd = cwd.empty() ? dir.root() : cwd}};
    }
    ProcessResult kelpor(const std::vector<std::string>& args, const std::string& cwd = "") {
        return on_chip(cwd).run_words(args);
    }
    // The same in an address space of kAddressSpace.
    ProcessResult kelpor_bounded(const std::vector<std::string>& args) {
        if (!kBounded) return kelpor(args);
        const Launcher kelpor = on_chip();
        std::vector<std::string> bounded{"--as=" + std::to_string(kAddressSpace), kelpor.program};
        for (const std::string& arg : kelpor.args_of(args)) bounded.push_back(arg);
        return run_process(tool("prlimit"), bounded, kelpor.setup);
    }
    // An outside tool, run in dir; it must succeed.
    ProcessResult run_tool(const std::string& name, const std::vector<std::string>& args) {
        auto result = run_process(tool(name), args, dir.root());
        EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
        return result;
    }
    Bytes chip() const { return read_bytes(dir.path("CHIP.SIM")); }
    // A chip whose flash and EEPROM hold a pattern, as its state file; the state is returned.
    Bytes put_patterned_chip() const {
        Bytes state(kStateFileSize);
        std::copy(kStateHeader.begin(), kStateHeader.end(), state.begin());
        const Bytes filling = pattern(state.size() - kStateCodeAt, 7);
        std::copy(filling.begin(), filling.end(), state.begin() + kStateCodeAt);
        state.back() = 0xFF;
        write_bytes(dir.path("CHIP.SIM"), state);
        return state;
    }
    Bytes flash() const {
        const Bytes state = chip();
        if (state.size() < kStateDataAt) return {};
        return Bytes(state.begin() + kStateCodeAt, state.begin() + kStateDataAt);
    }
    Bytes eeprom() const {
        const Bytes state = chip();
        if (state.size() < kStateLockAt) return {};
        return Bytes(state.begin() + kStateDataAt, state.begin() + kStateLockAt);
    }
    TempDir dir;
};

// SDCC's .ihx (records of 32 bytes, out of address order, LF) programs exactly the bytes that
// makebin and objcopy make of it, and prints what the raw image prints but for the name.
TEST_F(IhexBinary, SdccBuildProgramsTheBytesMakebinGives) {
    std::filesystem::copy_file(KELPOR_SOURCE_DIR "/examples/blink/blink.c", dir.path("blink.c"));
    run_tool("sdcc", {"-mmcs51", "--code-size", "8192", "--iram-size", "256", "blink.c"});
    run_tool("makebin", {"-p", "blink.ihx", "MAKEBIN.BIN"});
    run_tool("objcopy", {"-I", "ihex", "-O", "binary", "blink.ihx", "OBJCOPY.BIN"});
    const Bytes image = read_bytes(dir.path("MAKEBIN.BIN"));
    ASSERT_GT(image.size(), 100u);
    EXPECT_EQ(read_bytes(dir.path("OBJCOPY.BIN")), image);

    const auto hex = kelpor({"/PF1", "blink.ihx"});
    EXPECT_EQ(hex.exit_code, 0) << hex.out;
    EXPECT_EQ(hex.err, "");
    EXPECT_EQ(flash(), padded(image, 8192));
    EXPECT_TRUE(hex.out.ends_with(std::string(msg_programming_ok) + crc_line(image))) << hex.out;
    const auto raw = kelpor({"/PF1", "MAKEBIN.BIN"});
    EXPECT_EQ(raw.exit_code, 0);
    EXPECT_EQ(replaced(hex.out, "BLINK.IHX", "MAKEBIN.BIN"), raw.out);

    const auto compare = kelpor({"/CF1", "blink.ihx"});
    EXPECT_EQ(compare.exit_code, 0) << compare.out;
    EXPECT_TRUE(compare.out.ends_with(std::string(msg_compare_ok) + crc_line(image)));
}

// The same build on an AT89S52: the chip reads back exactly what makebin makes of the file (FFh
// to 8 KB), and each run prints what it prints on the AT89S8252.
TEST_F(IhexBinary, SdccBuildProgramsAnAt89s52) {
    std::filesystem::copy_file(KELPOR_SOURCE_DIR "/examples/blink/blink.c", dir.path("blink.c"));
    run_tool("sdcc", {"-mmcs51", "--code-size", "8192", "--iram-size", "256", "blink.c"});
    run_tool("makebin", {"-p", "blink.ihx", "MAKEBIN.BIN"});
    const Bytes image = read_bytes(dir.path("MAKEBIN.BIN"));
    ASSERT_GT(image.size(), 100u);
    const Launcher on_s52{.device = "sim:" + dir.path("S52.SIM"), .setup = {.cwd = dir.root()}};
    const auto at89s52 = [&](std::vector<std::string> words) {
        words.insert(words.begin(), "--chip=at89s52");
        return on_s52.run_words(words);
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"/PF1", "blink.ihx"}, {"/CF1", "blink.ihx"}}) {
        const auto run = at89s52(command);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.out, kelpor(command).out) << command.front();
    }
    const auto read = at89s52({"/RF1", "back.bin"});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read_bytes(dir.path("back.bin")), padded(image, 8192));
}

// The committed examples/blink.ihx is examples/blink.bin, as the README's session uses it.
TEST_F(IhexBinary, CommittedExampleHexIsTheExampleImage) {
    const Bytes image = read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin");
    run_tool("makebin", {"-p", KELPOR_SOURCE_DIR "/examples/blink.ihx", "MAKEBIN.BIN"});
    EXPECT_EQ(read_bytes(dir.path("MAKEBIN.BIN")), image);

    const auto hex = kelpor({"/PF1", "examples/blink.ihx"}, KELPOR_SOURCE_DIR);
    EXPECT_EQ(hex.exit_code, 0) << hex.out;
    EXPECT_EQ(flash(), padded(image, 8192));
    const auto raw = kelpor({"/PF1", "examples/blink.bin"}, KELPOR_SOURCE_DIR);
    EXPECT_EQ(replaced(hex.out, "BLINK.IHX", "BLINK.BIN"), raw.out);
    EXPECT_EQ(kelpor({"/CF1", "examples/blink.ihx"}, KELPOR_SOURCE_DIR).exit_code, 0);
}

// objcopy writes CR LF lines; srec_cat opens with a linear address record and, with an
// offset, leaves a gap that reads as FFh.
TEST_F(IhexBinary, HexFromObjcopyAndSrecCatPrograms) {
    const Bytes image = read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin");
    write_bytes(dir.path("BLINK.BIN"), image);
    run_tool("objcopy", {"-I", "binary", "-O", "ihex", "BLINK.BIN", "OBJCOPY.HEX"});
    run_tool("srec_cat", {"BLINK.BIN", "-binary", "-offset", "0x100", "-o", "SREC.HEX", "-intel"});
    ASSERT_NE(dir.contents("OBJCOPY.HEX").find("\r\n"), std::string::npos);

    EXPECT_EQ(kelpor({"/PF1", "objcopy.hex"}).exit_code, 0);
    EXPECT_EQ(flash(), padded(image, 8192));
    ASSERT_EQ(kelpor({"/ZZ1"}).exit_code, 0);
    const auto srec = kelpor({"/PE1", "srec.hex"});
    EXPECT_EQ(srec.exit_code, 0) << srec.err;
    Bytes shifted(0x100 + image.size(), 0xFF);
    std::copy(image.begin(), image.end(), shifted.begin() + 0x100);
    EXPECT_EQ(eeprom(), padded(shifted, 2048));
    EXPECT_TRUE(srec.out.ends_with(crc_line(shifted)));
}

// The whole memory as HEX, which srec_cat and objcopy turn back into the chip's bytes, and
// which the program itself compares; without --ihex the read stays raw whatever the name, and a
// name that says Intel HEX is told so.
TEST_F(IhexBinary, ReadWritesHexTheToolsRead) {
    write_bytes(dir.path("IMG.BIN"), pattern(300));
    ASSERT_EQ(kelpor({"/PF1", "IMG.BIN"}).exit_code, 0);
    ASSERT_EQ(kelpor({"/PE1", "IMG.BIN"}).exit_code, 0);
    const Bytes code = flash();

    const auto read = kelpor({"--ihex", "/RF1", "back.hex"});
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.err, "");
    EXPECT_TRUE(read.out.ends_with(std::string(msg_operation_completed) + crc_line(code)));
    const std::string text = dir.contents("back.hex");
    EXPECT_TRUE(text.starts_with(":10000000")) << text.substr(0, 50);
    EXPECT_TRUE(text.ends_with("\n:00000001FF\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8192 / 16 + 1);

    const auto srec = run_tool("srec_cat", {"back.hex", "-intel", "-o", "-", "-binary"});
    EXPECT_EQ(Bytes(srec.out.begin(), srec.out.end()), code);
    run_tool("objcopy", {"-I", "ihex", "-O", "binary", "back.hex", "OBJCOPY.BIN"});
    EXPECT_EQ(read_bytes(dir.path("OBJCOPY.BIN")), code);

    EXPECT_EQ(kelpor({"--ihex", "/RE1", "data.hex"}).exit_code, 0);
    const auto data = run_tool("srec_cat", {"data.hex", "-intel", "-o", "-", "-binary"});
    EXPECT_EQ(Bytes(data.out.begin(), data.out.end()), eeprom());
    EXPECT_EQ(kelpor({"/CE1", "data.hex"}).exit_code, 0);

    // A raw read into a name that says Intel HEX is said to hold raw bytes; --raw asks for them.
    for (const char* name : {"raw.hex", "raw.Ihx", "raw.ihex"}) {
        const auto raw = kelpor({"/RE1", name});
        EXPECT_EQ(raw.exit_code, 0) << name;
        EXPECT_EQ(raw.err, "kelpor: " + std::string(name) +
                               " holds raw bytes, not Intel HEX: --ihex writes Intel HEX\n");
        EXPECT_EQ(read_bytes(dir.path(name)), eeprom()) << name;
    }
    EXPECT_EQ(kelpor({"--raw", "/RE1", "raw.hex"}).err, "");
}

// A record past the memory's end makes a file that cannot be used: refused at its line before
// the chip is touched (an AT89S51 is not erased), on program and compare alike.
TEST_F(IhexBinary, DataPastTheMemoryIsRefused) {
    dir.add("BIG.HEX",
            ":101FF800000102030405060708090A0B0C0D0E0F61\n"
            ":04210000A1A2A3A451\n"
            ":00000001FF\n");
    dir.add("HIGH.HEX", ":101F8000000102030405060708090A0B0C0D0E0FD9\n:00000001FF\n");
    struct Refusal {
        std::string chip, command, file, err;
    };
    const Refusal refusals[] = {
        {"at89s8252", "/PF1", "big.hex",
         "BIG.HEX:1: 8 bytes, from 2000h on, are past the end of the "
         "8192-byte memory"},
        {"at89s8252", "/CF1", "big.hex",
         "BIG.HEX:1: 8 bytes, from 2000h on, are past the end of the "
         "8192-byte memory"},
        {"at89s8252", "/PE1", "high.hex",
         "HIGH.HEX:1: 16 bytes, from 1F80h on, are past the end of "
         "the 2048-byte memory"},
        {"at89s51", "/PF1", "high.hex",
         "HIGH.HEX:1: 16 bytes, from 1F80h on, are past the end of "
         "the 4096-byte memory"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.chip + " " + r.command);
        const Launcher on_part{.device = "sim:" + dir.path(r.chip + ".sim") + ",part=" + r.chip,
                               .setup = {.cwd = dir.root()}};
        const auto run = on_part.run_words({"--chip=" + r.chip, r.command, r.file});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "kelpor: " + r.err + "\n");
        const char mem = r.command[2];
        const auto direction = r.command[1] == 'P' ? msg_dir_program : msg_dir_compare;
        EXPECT_EQ(run.out, header(folded(r.file), direction, mem) + std::string(msg_io_error_2));
        EXPECT_FALSE(std::filesystem::exists(dir.path(r.chip + ".sim"))) << "the chip untouched";
    }
}

// A raw image that begins like a record is taken for HEX; --raw programs it as it is.
TEST_F(IhexBinary, RawGoesByTheBytes) {
    Bytes image = pattern(200);
    image[0] = ':';
    image[1] = '7';
    write_bytes(dir.path("ODD.BIN"), image);
    EXPECT_EQ(kelpor({"/PF1", "odd.bin"}).exit_code, 2);
    const auto raw = kelpor({"--raw", "/PF1", "odd.bin"});
    EXPECT_EQ(raw.exit_code, 0);
    EXPECT_EQ(raw.err, "");
    EXPECT_EQ(flash(), padded(image, 8192));
}

struct MalformedCase {
    const char* what;
    std::string contents;
    std::string err;  // after "kelpor: BAD.HEX:"
    bool ihex = false;
    std::uint64_t size = 0;  // of the file, when the contents are followed by a hole of zeros
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

const MalformedCase kMalformedCases[] = {
    {"bad checksum", ":03000000020006F6\n:00000001FF\n", "1: checksum is F5h, the record says F6h"},
    {"odd digit count", ":03000000020006F5\n:0000001FF\n", "2: an odd number of hex digits (9)"},
    {"non-hex character", ":03000000020006F5\n:03000300020x16E1\n:00000001FF\n",
     "2: 'x' is not a hex digit (column 13)"},
    {"line too short for a record", ":03000000020006F5\n:00000001\n:00000001FF\n",
     "2: too short for a record: 4 bytes, a record has at least 5"},
    {"line shorter than its count", ":03000000020006F5\n:0300030002011A\n:00000001FF\n",
     "2: the record says 3 data bytes, the line holds 2"},
    {"missing end record", ":03000000020006F5\n:03000300020116E1\n",
     "2: no end-of-file record: the file ends here"},
    {"conflicting overlap", ":03000000020006F5\n:03000300020116E1\n:020001000102FA\n:00000001FF\n",
     "3: address 0001h is given 01h here and 00h on line 1"},
    {"a line that is only a colon", ":03000000020006F5\n:\n:00000001FF\n",
     "2: ':' and nothing after it"},
    {"--ihex and an empty file", "", "1: the file is empty: no end-of-file record", true},
    {"--ihex and a raw file", std::string("\x02\x00\x06\x02\x01\x16", 6),
     "1: the line does not begin with ':' but with byte 02h", true},
    {"a bad first line of 4 GB of file", ":03000000020006F6\n",
     "1: checksum is F5h, the record says F6h", false, std::uint64_t{4} << 30},
    {"a first line of 4 GB", ":0", "1: byte 00h is not a hex digit (column 3)", false,
     std::uint64_t{4} << 30},
};

class IhexMalformed : public IhexBinary, public ::testing::WithParamInterface<MalformedCase> {};

// In bounded memory: a file is refused at its faulty line, not read whole first.
TEST_P(IhexMalformed, RefusedWithTheLineAndChipUntouched) {
    const MalformedCase& c = GetParam();
    const Bytes state = put_patterned_chip();
    dir.add("BAD.HEX", c.contents);
    if (c.size > 0) std::filesystem::resize_file(dir.path("BAD.HEX"), c.size);

    std::vector<std::string> args{"/PF1", "bad.hex"};
    if (c.ihex) args.insert(args.begin(), "--ihex");
    const auto run = kelpor_bounded(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "kelpor: BAD.HEX:" + c.err + "\n");
    EXPECT_EQ(run.out, header("BAD.HEX", msg_dir_program, 'F') + std::string(msg_io_error_2));
    EXPECT_EQ(chip(), state);
}

INSTANTIATE_TEST_SUITE_P(Files, IhexMalformed, ::testing::ValuesIn(kMalformedCases));

// What may follow the end-of-file record, as the tools read it: kelpor takes a file exactly
// where srec_cat and objcopy both do, and programs the bytes they give; where they differ, the
// case says which one kelpor is with.
struct AfterEndCase {
    const char* what;
    std::string text;  // after the data record and the end record, on lines 1 and 2
    std::string err;   // kelpor's standard error after "kelpor: after.hex:"; "" for none
    std::optional<bool> taken_where_tools_differ = std::nullopt;
};

void PrintTo(const AfterEndCase& c, std::ostream* os) { *os << c.what; }

const std::string kIgnored =
    ": this line and the rest are ignored: they follow the end-of-file record (line 2)";

const AfterEndCase kAfterEndCases[] = {
    {"no last line end", "", ""},
    {"a line end", "\n", ""},
    {"CR LF", "\r\n", ""},
    {"a blank line", "\n\n", ""},
    {"blank lines", "\n\n\n\n", ""},
    {"a blank CR LF line", "\r\n\r\n", ""},
    {"a line of blanks", "\n   \n", ""},
    {"a tab", "\n\t\n", ""},
    {"a DOS end of file", "\n\x1A", ""},
    {"a DOS end of file after CR LF", "\r\n\x1A", ""},
    {"a DOS end of file and a line end", "\n\x1A\n", ""},
    {"a lone CR", "\r", "", true},
    {"a second end record", "\n:00000001FF\n", "3" + kIgnored},
    {"a data record", "\n:01001000559A\n", "3" + kIgnored},
    {"a data record after a blank line", "\n\n:01001000559A\n", "4" + kIgnored},
    {"a faulty record", "\n:0100100055AB\n", "3" + kIgnored},
    {"text", "\ngarbage\n", "3" + kIgnored},
    {"text after a DOS end of file", "\n\x1Ajunk", "3" + kIgnored},
    {"blanks on the end record's line", "  \n", "2: a blank is not a hex digit (column 12)", false},
    {"a tab on the end record's line", "\t\n", "2: byte 09h is not a hex digit (column 12)", false},
    {"a DOS end of file on the end record's line", "\x1A",
     "2: byte 1Ah is not a hex digit (column 12)", false},
    {"text on the end record's line", "x\n", "2: 'x' is not a hex digit (column 12)", false},
    {"text after a lone CR", "\rjunk\n", "2: byte 0Dh is not a hex digit (column 12)", false},
};

class IhexAfterEnd : public IhexBinary, public ::testing::WithParamInterface<AfterEndCase> {
  protected:
    // Whether the tool reads the file, and the image it makes of it.
    std::pair<bool, Bytes> srec_cat() {
        const auto run = run_process(tool("srec_cat"),
                                     {"after.hex", "-intel", "-o", "-", "-binary"}, dir.root());
        return {run.exit_code == 0, Bytes(run.out.begin(), run.out.end())};
    }
    std::pair<bool, Bytes> objcopy() {
        const auto run =
            run_process(tool("objcopy"), {"-I", "ihex", "-O", "binary", "after.hex", "objcopy.bin"},
                        dir.root());
        return {run.exit_code == 0, read_bytes(dir.path("objcopy.bin"))};
    }
};

TEST_P(IhexAfterEnd, TakenWhereTheToolsTakeIt) {
    const AfterEndCase& c = GetParam();
    dir.add("after.hex", ":0300000002000AF1\n:00000001FF" + c.text);
    const auto [srec_takes, srec_image] = srec_cat();
    const auto [objcopy_takes, objcopy_image] = objcopy();
    EXPECT_EQ(srec_takes != objcopy_takes, c.taken_where_tools_differ.has_value())
        << "srec_cat " << srec_takes << ", objcopy " << objcopy_takes;
    const bool taken = c.taken_where_tools_differ.value_or(srec_takes && objcopy_takes);
    const Bytes state = put_patterned_chip();
    const auto run = kelpor({"/PF1", "after.hex"});
    EXPECT_EQ(run.err, c.err.empty() ? "" : "kelpor: after.hex:" + c.err + "\n");
    if (!taken) {
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, header("AFTER.HEX", msg_dir_program, 'F') + std::string(msg_io_error_2));
        EXPECT_EQ(chip(), state);
        return;
    }
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const Bytes& image = srec_takes ? srec_image : objcopy_image;
    EXPECT_EQ(image, (Bytes{0x02, 0x00, 0x0A}));
    if (srec_takes && objcopy_takes) {
        EXPECT_EQ(objcopy_image, srec_image);
    }
    const Bytes programmed = flash();
    EXPECT_EQ(Bytes(programmed.begin(), programmed.begin() + 3), image);
}

INSTANTIATE_TEST_SUITE_P(Files, IhexAfterEnd, ::testing::ValuesIn(kAfterEndCases),
                         [](const auto& test) { return identifier(test.param.what); });

// Three million records from the flash's highest address down, round and round, 132 MB of
// text, program the flash in an address space of 64 MB.
TEST_F(IhexBinary, MillionsOfDescendingRecordsProgramInBoundedMemory) {
    constexpr std::size_t kRecords = 3'000'000;
    {
        std::ofstream(dir.path("BIG.HEX"), std::ios::binary)
            << test::counting_hex(kRecords, test::Order::Descending, 8192);
    }
    ASSERT_GT(std::filesystem::file_size(dir.path("BIG.HEX")), kAddressSpace);
    const auto run = kelpor_bounded({"/PF1", "big.hex"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Bytes expected(8192);
    for (std::size_t at = 0; at < expected.size(); ++at) expected[at] = test::counting_byte(at);
    EXPECT_EQ(flash(), expected);
    EXPECT_TRUE(run.out.ends_with(std::string(msg_programming_ok) + crc_line(expected)));
}

// The offset up to which process pid has read `path`; nullopt while it does not have it open.
std::optional<std::uint64_t> read_offset(pid_t pid, const std::filesystem::path& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::error_code link_error;
        if (std::filesystem::read_symlink(fd.path(), link_error) != path) continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        std::uint64_t offset = 0;
        if (info >> key >> offset && key == "pos:") return offset;
    }
    return std::nullopt;
}

// The state letter of /proc/PID/stat: R running, S sleeping, T stopped, Z ended.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line(std::istreambuf_iterator<char>(stat), {});
    const std::size_t at = line.rfind(") ");
    return at == std::string::npos || at + 2 >= line.size() ? 'Z' : line[at + 2];
}

struct DecodeSignal {
    const char* name;
    int signal_number;
};

void PrintTo(const DecodeSignal& c, std::ostream* os) { *os << c.name; }

class IhexInterrupted : public IhexBinary, public ::testing::WithParamInterface<DecodeSignal> {};

// A signal in the middle of a decode ends the run there, as at any port access: the console
// line ended, the signal named, the chip untouched. The file's last line is faulty, so a run
// that decoded to the end would say so. kelpor is stopped (SIGSTOP) once it has read part of
// the file, so that the signal lands mid-file whatever the machine's speed; a run found to
// have read the whole file by then is tried again.
TEST_P(IhexInterrupted, SignalEndsTheDecode) {
    const DecodeSignal& c = GetParam();
    const Bytes state = put_patterned_chip();
    std::string text = test::counting_hex(1'000'000, test::Order::Ascending, 8192);
    text.replace(text.size() - 3, 2, "FE");  // the end record's checksum
    dir.add("LONG.HEX", text);
    const auto path = std::filesystem::canonical(dir.path("LONG.HEX"));

    for (int attempt = 0; attempt < 5; ++attempt) {
        test::StartedProcess kelpor = on_chip().start("/PF1 long.hex");
        std::optional<std::uint64_t> offset;
        while (!(offset = read_offset(kelpor.pid(), path)) || *offset == 0) {
            ASSERT_NE(process_state(kelpor.pid()), 'Z') << "kelpor ended before it read the file";
            ::usleep(100);
        }
        ::kill(kelpor.pid(), SIGSTOP);
        char now = 0;
        while ((now = process_state(kelpor.pid())) != 'T' && now != 'Z') ::usleep(100);
        if (offset = read_offset(kelpor.pid(), path); now == 'Z' || offset == text.size()) {
            ::kill(kelpor.pid(), SIGCONT);
            kelpor.wait();
            continue;
        }
        ::kill(kelpor.pid(), c.signal_number);
        ::kill(kelpor.pid(), SIGCONT);
        const auto result = kelpor.wait();
        EXPECT_EQ(result.exit_code, 128 + c.signal_number);
        EXPECT_EQ(result.err, std::string("kelpor: ended by ") + c.name +
                                  "; the port's lines were driven low and released\n");
        EXPECT_EQ(result.out, header("LONG.HEX", msg_dir_program, 'F') + "\r\n");
        EXPECT_EQ(chip(), state);
        return;
    }
    FAIL() << "kelpor read the whole file before it could be stopped, five times";
}

INSTANTIATE_TEST_SUITE_P(Signals, IhexInterrupted,
                         ::testing::Values(DecodeSignal{"SIGINT", SIGINT},
                                           DecodeSignal{"SIGTERM", SIGTERM},
                                           DecodeSignal{"SIGHUP", SIGHUP},
                                           DecodeSignal{"SIGQUIT", SIGQUIT}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelpor::test

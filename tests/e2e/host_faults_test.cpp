// The real executable where a user's surroundings go wrong (a console or stderr whose reader
// goes away: console_faults_test.cpp): names that differ in more than letter case, arguments a
// command line cannot carry, device strings that are malformed, chip files that are read-only,
// linked, FIFOs or on a full disk, and names the file system only just takes. stdout stays the
// program's own; every refusal says why on stderr.
#include "host_faults.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "case_names.h"
#include "console_text.h"
#include "fake_ppdev.h"
#include "launcher.h"
#include "run/messages.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using test::HostFaults;
using test::kStateCodeAt;

constexpr rlim_t kFileSizeLimit = 4096;  // less than a read of the flash or a chip file

struct NameCase {
    const char* what;
    std::vector<const char*> present;  // files there before, each holding its own name
    const char* typed;                 // the name on the command line
    const char* read_into;             // the file that gets the chip's bytes
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class Names : public HostFaults, public ::testing::WithParamInterface<NameCase> {};

// Only the letters a to z are case variants of each other; every other byte is the user's.
TEST_P(Names, ReadReplacesOnlyTheFileNamed) {
    const NameCase& c = GetParam();
    for (const char* name : c.present) dir.add(name);
    auto expected = dir.snapshot();
    const auto result = kelpor({"--lpt1=sim", "/RF1", c.typed});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expected[c.read_into] = std::string(8192, '\xFF');
    EXPECT_EQ(dir.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folding, Names,
    ::testing::Values(NameCase{"tilde beside caret", {"a^b.bin", "a~b.bin"}, "a~b.bin", "a~b.bin"},
                      NameCase{"braces beside brackets", {"[x].dat"}, "{X}.DAT", "{X}.DAT"},
                      NameCase{"grave accent beside at sign", {"@1.bin"}, "`1.bin", "`1.bin"},
                      NameCase{"letters still fold", {"Blink.Bin"}, "BLINK.BIN", "Blink.Bin"},
                      NameCase{"the name typed beside another case",
                               {"Blink.ihx", "blink.ihx", "BLINK.IHX"},
                               "blink.ihx",
                               "blink.ihx"},
                      NameCase{"a new file as typed", {"BACK.BIN.OLD"}, "back.bin", "back.bin"},
                      NameCase{"bytes from 80h kept",
                               {"\xC3\xA9t\xC3\xA9.bin"},
                               "\xC3\xA9t\xC3\xA9.bin",
                               "\xC3\xA9t\xC3\xA9.bin"}),
    [](const auto& test) { return test::identifier(test.param.what); });

// The file typed is the one programmed and compared, though another case of it is there; the
// header shows the name folded, as it always did.
TEST_F(HostFaults, ProgramAndCompareTakeTheFileTyped) {
    test::write_bytes(dir.path("blink.bin"), {0x12, 0x34});
    test::write_bytes(dir.path("Blink.bin"), {0x56, 0x78, 0x9A});
    const auto program = kelpor({"--lpt1=sim:c.sim", "/PF1", "blink.bin"});
    ASSERT_EQ(program.exit_code, 0) << program.err;
    EXPECT_THAT(program.out, ::testing::HasSubstr(test::header("BLINK.BIN", msg_dir_program, 'F')));
    EXPECT_EQ(code_of("c.sim"), flash_with({0x12, 0x34}));
    EXPECT_EQ(kelpor({"--lpt1=sim:c.sim", "/CF1", "blink.bin"}).exit_code, 0);
    EXPECT_EQ(kelpor({"--lpt1=sim:c.sim", "/CF1", "Blink.bin"}).exit_code, 6);
}

// Where no file is named exactly as typed and several are in other cases, the name names no
// single file: the command is refused before anything runs, and each file is named.
TEST_F(HostFaults, SeveralFilesOfTheNameInOtherCasesAreRefused) {
    dir.add("Img.bin");
    dir.add("IMG.BIN");
    dir.add("sub/x.bin");
    dir.add("Sub/x.bin");
    const auto before = dir.snapshot();
    const std::pair<std::string, std::string> cases[] = {
        {"img.bin", "IMG.BIN and Img.bin differ from img.bin"},
        {"SUB/x.bin", "Sub and sub differ from SUB"},
    };
    for (const auto& [typed, matches] : cases)
        for (const char* command : {"/PF1", "/CF1", "/RF1"}) {
            SCOPED_TRACE(std::string(command) + " " + typed);
            const auto result = kelpor({"--lpt1=sim:c.sim", command, typed});
            EXPECT_EQ(result.exit_code, 7);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "kelpor: " + typed + ": " + matches +
                                      " in case alone, and nothing is named exactly so: type the "
                                      "name of the one meant as it is written\n");
            EXPECT_EQ(dir.snapshot(), before);
        }
}

struct RefusalCase {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class Refusals : public HostFaults, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal keeps stdout as it was and names its cause in one stderr line; no file changes.
TEST_P(Refusals, SayWhy) {
    const RefusalCase& c = GetParam();
    dir.add("A.BIN", std::string("keep me"));
    dir.add("MYFILE.BIN", std::string("the user's data"));  // what "my file.bin" would name
    const auto before = dir.snapshot();
    const auto result = kelpor(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refusals,
    ::testing::Values(
        RefusalCase{"carriage return in an argument",
                    {"--lpt1=sim", "/RF1", "a.bin\rjunk.bin"},
                    7,
                    "",
                    "kelpor: an argument holds a carriage return, which would end the command "
                    "there: \"a.bin\\rjunk.bin\"\n"},
        RefusalCase{"blank inside a file name",
                    {"--lpt1=sim", "/RF1", "my file.bin"},
                    7,
                    "",
                    "kelpor: \"my file.bin\": a file name cannot hold a blank here; rename the "
                    "file or use a link\n"},
        RefusalCase{"host option after the command",
                    {"--lpt1=none", "/ZZ1", "--lpt1=sim"},
                    8,
                    test::absent_port_screen(),
                    "kelpor: \"--lpt1=sim\" comes after the command and is read as part of it: "
                    "host options come first\n"
                    "kelpor: LPT1 is absent: --lpt1=none leaves it so; --lpt1=DEVICE puts a "
                    "device there (none, sim[:PATH][,OPTION...], /dev/parportN, "
                    "gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L], arduino:PATH[,baud=N]; --lpt1=sim "
                    "is a simulated chip)\n"},
        RefusalCase{
            "unknown device",
            {"--lpt1=bogus", "/ZZ1"},
            7,
            "",
            "kelpor: LPT1 (bogus): unknown device \"bogus\" (none, "
            "sim[:PATH][,OPTION...], /dev/parportN, gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L], "
            "arduino:PATH[,baud=N])\n"},
        RefusalCase{
            "malformed sim option",
            {"--lpt2=sim,fast", "/ZZ1"},
            7,
            "",
            "kelpor: LPT2 (sim,fast): simulated chip option \"fast\": unknown option "
            "(nochip, stuck=ADDR, write-us=N, erase-ms=N, io-us=N, xtal=FREQ, vcd=PATH, log=PATH, "
            "part=NAME)\n"},
        RefusalCase{"crystal the chip does not run at",
                    {"--chip=at89s51", "--xtal=34MHz", "--lpt1=sim", "/ZZ1"},
                    7,
                    "",
                    "kelpor: --xtal: the AT89S51 runs at up to 33 MHz, not 34 MHz\n"},
        RefusalCase{"simulated chip on a crystal its part does not run at",
                    {"--lpt1=sim,xtal=25MHz", "/ZZ1"},
                    7,
                    "",
                    "kelpor: LPT1 (sim,xtal=25MHz): simulated chip option xtal: the AT89S8252 runs "
                    "at up to 24 MHz, not 25 MHz\n"}),
    [](const auto& test) { return test::identifier(test.param.what); });

// A name split over two arguments is the one name the command makes of them, as it always was;
// the user hears that the words were joined.
TEST_F(HostFaults, NameSplitOverArgumentsIsJoinedWithANote) {
    const auto result = kelpor({"--lpt1=sim", "/RF1", "a", "b.bin"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err,
              "kelpor: the words \"a\" \"b.bin\" are joined into one file name, ab.bin\n"
              "kelpor: AB.BIN: " +
                  test::all_ffh_note() + "\n");
    EXPECT_EQ(dir.contents("ab.bin"), std::string(8192, '\xFF'));
}

// An exception the host did not expect ends the run with exit 70 and a note, also one from the
// arguments' own handling: here operator new refuses to hold a 100 000-byte argument.
TEST_F(HostFaults, AnUnexpectedExceptionIsExit70) {
    test::Launcher kelpor = in_dir();
    kelpor.setup.extra_env = {std::string("LD_PRELOAD=") + KELPOR_NEW_INTERPOSER,
                              "KELPOR_FAIL_NEW_FROM=65536"};
    const auto result = kelpor.run_words({"/RF1", std::string(100000, 'n')});
    EXPECT_EQ(result.exit_code, 70);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kelpor: unexpected error: std::bad_alloc\n");
}

// --- the simulated chip's file

TEST_F(HostFaults, ReadOnlyChipFileIsRefusedAndKept) {
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim /L11").exit_code, 0);
    ::chmod(dir.path("c.sim").c_str(), 0444);
    const auto before = dir.snapshot();
    const auto result = kelpor("--lpt1=sim:c.sim /ZZ1");
    EXPECT_EQ(result.exit_code, 8);
    EXPECT_EQ(result.out, test::absent_port_screen());
    EXPECT_EQ(result.err, "kelpor: LPT1 (sim:c.sim): the chip file c.sim is read-only\n");
    EXPECT_EQ(dir.snapshot(), before);
    EXPECT_EQ(dir.mode("c.sim"), 0444u);
}

// A file that holds no chip (an image named for one by mistake) is refused as an absent port,
// and no lock file is made beside it.
TEST_F(HostFaults, AFileThatHoldsNoChipIsRefusedAndGetsNoLock) {
    dir.add("blink.ihx", std::string(":00000001FF\n"));
    dir.add("empty.sim", std::string());
    const auto before = dir.snapshot();
    for (const char* name : {"blink.ihx", "empty.sim"}) {
        for (const char* command : {"/ZZ1", "/RF1"}) {
            const auto result = kelpor({std::string("--lpt1=sim:") + name, command, "x.bin"});
            EXPECT_EQ(result.exit_code, 8) << name << " " << command;
            EXPECT_EQ(result.out, test::absent_port_screen());
            EXPECT_EQ(result.err, "kelpor: LPT1 (sim:" + std::string(name) + "): the chip file " +
                                      name +
                                      " is not a simulated chip (10257 bytes starting \"AT89S8252 "
                                      "SIM v1\", 4113 starting \"AT89S51   SIM v1\", 8209 "
                                      "starting \"AT89S52   SIM v1\")\n");
            EXPECT_EQ(dir.snapshot(), before) << name << " " << command;
        }
    }
}

TEST_F(HostFaults, SavingKeepsTheChipFilesModeAndSkipsAnUnchangedChip) {
    test::write_bytes(dir.path("p.bin"), {0x12, 0x34});
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim,write-us=20 /PF1 p.bin").exit_code, 0);
    ::chmod(dir.path("c.sim").c_str(), 0640);
    test::write_bytes(dir.path("q.bin"), {0x56});
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim,write-us=20 /PF1 q.bin").exit_code, 0);
    EXPECT_EQ(dir.mode("c.sim"), 0640u);
    EXPECT_EQ(code_of("c.sim"), flash_with({0x56, 0x34}));

    const ino_t saved = inode("c.sim");
    EXPECT_EQ(kelpor("--lpt1=sim:c.sim /CF1 q.bin").exit_code, 0);
    EXPECT_EQ(kelpor("--lpt1=sim:c.sim /PZ1 q.bin").exit_code, 7);
    EXPECT_EQ(inode("c.sim"), saved) << "a run that changed nothing does not rewrite the file";
}

// A linked chip file is the file it names: programmed through the link, held against a run on
// the target itself, and the link stays a link.
TEST_F(HostFaults, LinkedChipFileIsTheFileItNames) {
    ASSERT_EQ(::symlink("real.sim", dir.path("link.sim").c_str()), 0);
    test::write_bytes(dir.path("p.bin"), {0xA5, 0x5A});
    const auto result = kelpor("--lpt1=sim:link.sim,write-us=20 /PF1 p.bin");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(code_of("real.sim"), flash_with({0xA5, 0x5A}));
    EXPECT_EQ(dir.snapshot().at("link.sim"), "-> real.sim");

    const int held = ::open(dir.path("real.sim.lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0) << "the lock is beside the file the link names";
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto refused = kelpor("--lpt1=sim:link.sim /ZZ1");
    ::close(held);
    EXPECT_EQ(refused.exit_code, 8);
    EXPECT_NE(refused.err.find("in use by another run"), std::string::npos) << refused.err;
}

// The chip's own file is no image file: a read into it would be overwritten by the chip's
// save, and programming from it would program the chip's own state.
TEST_F(HostFaults, TheChipsOwnFileIsNoImage) {
    test::write_bytes(dir.path("p.bin"), {0x01});
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim,write-us=20 /PF1 p.bin").exit_code, 0);
    const auto before = dir.snapshot();
    const std::string refusal =
        "kelpor: c.sim is a file of the simulated chip behind LPT1, not an image file\n";

    const auto read = kelpor("--lpt1=sim:c.sim /RF1 c.sim");
    EXPECT_EQ(read.exit_code, 3);
    EXPECT_TRUE(read.out.ends_with(msg_io_error_3)) << read.out;
    EXPECT_EQ(read.err, refusal);

    const auto program = kelpor("--lpt1=sim:c.sim /PF1 c.sim");
    EXPECT_EQ(program.exit_code, 1);
    EXPECT_TRUE(program.out.ends_with(msg_io_error_1)) << program.out;
    EXPECT_EQ(program.err, refusal);
    EXPECT_EQ(dir.snapshot(), before);

    // Through another name of the same file, too (a bind mount shows it as a hard link does).
    ASSERT_EQ(::link(dir.path("c.sim").c_str(), dir.path("hard.sim").c_str()), 0);
    const auto linked = kelpor("--lpt1=sim:c.sim /PF1 hard.sim");
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.err,
              "kelpor: hard.sim is a file of the simulated chip behind LPT1, not an image file\n");
}

TEST_F(HostFaults, FifoAsChipFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(dir.path("c.sim").c_str(), 0644), 0);
    const auto result = kelpor("--lpt1=sim:c.sim /ZZ1");
    EXPECT_EQ(result.exit_code, 8);
    EXPECT_EQ(result.out, test::absent_port_screen());
    EXPECT_EQ(result.err, "kelpor: LPT1 (sim:c.sim): the chip file c.sim is not a regular file\n");
}

// A file size limit is a full disk, SIGXFSZ at its default: a chip file that cannot be saved
// keeps its old content and the run says so: exit 10 where the program itself succeeded, the
// program's own code where it did not.
TEST_F(HostFaults, FileSizeLimitUnderTheChipFile) {
    test::write_bytes(dir.path("p.bin"), {0x11});
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim,write-us=20 /PF1 p.bin").exit_code, 0);
    test::write_bytes(dir.path("q.bin"), {0x22, 0x33});
    const auto before = dir.snapshot();
    test::Launcher limited = in_dir();
    limited.setup.file_size_limit = kFileSizeLimit;
    const auto ok = limited.run("--lpt1=sim:c.sim,write-us=20 /PF1 q.bin");
    EXPECT_EQ(ok.exit_code, 10);
    EXPECT_TRUE(ok.out.find(msg_programming_ok) != std::string::npos) << ok.out;
    EXPECT_NE(ok.err.find("cannot save the chip file c.sim"), std::string::npos) << ok.err;
    EXPECT_NE(ok.err.find("it keeps its old content"), std::string::npos) << ok.err;

    const auto failed = limited.run("--lpt1=sim:c.sim,write-us=20,stuck=1 /PF1 q.bin");
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_NE(failed.err.find("the run itself ended with exit code 5"), std::string::npos)
        << failed.err;

    EXPECT_EQ(dir.snapshot(), before) << "the chip file as it was, nothing left beside it";

    // A chip file that did not exist: none is made, and the run does not say it kept one.
    const auto made = limited.run("--lpt1=sim:n.sim,write-us=20 /PF1 q.bin");
    EXPECT_EQ(made.exit_code, 10);
    EXPECT_NE(made.err.find("cannot save the chip file n.sim"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("; this run's chip is not kept\n"), std::string::npos) << made.err;
    EXPECT_EQ(made.err.find("old content"), std::string::npos) << made.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("n.sim")));
}

// The same limit under a read: I/O error 4, the old file kept and nothing left beside it, the
// port released.
using FileSizeLimitOnPpdev = test::FakePpdev;

TEST_F(FileSizeLimitOnPpdev, ReadEndsWithAWriteErrorAndKeepsTheOldFile) {
    put("IMG.BIN", {0x12, 0x34});
    ASSERT_EQ(on_port().run("/PF1 IMG.BIN").exit_code, 0);  // the chip file made before
    const std::vector<std::uint8_t> old(100, 0x77);
    put("OUT.BIN", old);
    test::Launcher limited = on_port();
    limited.setup.file_size_limit = kFileSizeLimit;
    const auto result = limited.run("/RF1 OUT.BIN");
    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_TRUE(result.out.ends_with(msg_io_error_4)) << result.out;
    EXPECT_EQ(contents("OUT.BIN"), std::string(old.begin(), old.end()));
    EXPECT_EQ(port_record(), test::kReleasedRecord);
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".kelpor-"), std::string::npos)
            << entry.path();
}

// Names as long as the file system takes: a read target reached through a link, and a chip
// file, each 250 bytes long.
TEST_F(HostFaults, LongNamesWork) {
    const std::string long_name = std::string(246, 'n') + ".bin";
    dir.add(long_name, std::string("old"));
    ASSERT_EQ(::symlink(long_name.c_str(), dir.path("l.bin").c_str()), 0);
    const auto read = kelpor("--lpt1=sim /RF1 l.bin");
    EXPECT_EQ(read.exit_code, 0) << read.out;
    EXPECT_EQ(dir.contents(long_name), std::string(8192, '\xFF'));

    test::write_bytes(dir.path("p.bin"), {0x42});
    const std::string chip = std::string(246, 'c') + ".sim";
    const auto program = kelpor({"--lpt1=sim:" + chip + ",write-us=20", "/PF1", "p.bin"});
    EXPECT_EQ(program.exit_code, 0) << program.err;
    EXPECT_EQ(code_of(chip), flash_with({0x42}));
}

// Reading a blank chip works, and the user hears that a missing or locked chip reads the same,
// and what to check.
TEST_F(HostFaults, AllFFhReadIsNoted) {
    const auto result = kelpor("--lpt1=sim,nochip /RE1 e.bin");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "kelpor: E.BIN: " + test::all_ffh_note() + "\n");
    test::write_bytes(dir.path("p.bin"), {0x00});
    ASSERT_EQ(kelpor("--lpt1=sim:c.sim,write-us=20 /PF1 p.bin").exit_code, 0);
    EXPECT_EQ(kelpor("--lpt1=sim:c.sim /RF1 f.bin").err, "");
}

struct DescriptorCase {
    const char* what;
    const char* opens;  // the shell's redirections before kelpor runs
    std::vector<std::string> args;
    int exit_code;
    std::string err;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.what; }

class DescriptorOutputs : public HostFaults,
                          public ::testing::WithParamInterface<DescriptorCase> {};

// A descriptor's path (/dev/stdout, /dev/fd/N) leads where the kernel takes it, whatever its
// link's text says: a pipe is no file to replace, and a deleted file has no path to put one at.
// Each is refused with the reason, and no file is made from the link's text.
TEST_P(DescriptorOutputs, LeadWhereTheKernelTakesThem) {
    const DescriptorCase& c = GetParam();
    std::vector<std::string> args{"-c", std::string(c.opens) + " exec \"$0\" --cp437 \"$@\"",
                                  KELPOR_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = test::run_process("/bin/sh", args, dir.root());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DescriptorOutputs,
    ::testing::Values(
        // The test reads kelpor's standard output through a pipe, as `kelpor ... | cat` does.
        DescriptorCase{"a read into standard output, a pipe",
                       "",
                       {"--lpt1=sim", "/RF1", "/dev/stdout"},
                       3,
                       "kelpor: /dev/stdout: a pipe, not a file that can be replaced\n"},
        DescriptorCase{"a trace into standard output, a pipe",
                       "",
                       {"--lpt1=sim,vcd=/dev/stdout", "/ZZ1"},
                       8,
                       "kelpor: LPT1 (sim,vcd=/dev/stdout): cannot open the trace /dev/stdout: a "
                       "pipe, not a file that can be replaced\n"},
        DescriptorCase{"a read into a deleted file's descriptor",
                       "exec 3>gone; rm gone;",
                       {"--lpt1=sim", "/RF1", "/dev/fd/3"},
                       3,
                       "kelpor: /dev/fd/3: its link names a file that is not at the path it gives "
                       "(deleted?)\n"}),
    [](const auto& test) { return test::identifier(test.param.what); });

}  // namespace
}  // namespace kelpor

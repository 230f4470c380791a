// The real executable and the files a simulated chip writes beside its state: a trace or log
// that would be another file the run uses is refused before anything opens; one that could
// not be kept is refused at open without waiting; one that fails keeps its old content; and a
// chip in use is held through every name of its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "case_names.h"
#include "console_text.h"
#include "images.h"
#include "launcher.h"
#include "link_flipper.h"
#include "run/messages.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

// A chip file of a blank chip.
std::string blank_chip() {
    std::string state(test::kStateHeader);
    state.resize(test::kStateFileSize, '\xFF');
    return state;
}

class SimFiles : public ::testing::Test {
  protected:
    // kelpor --cp437 WORDS in the test's directory; the words name the devices.
    test::Launcher in_dir() const { return {.setup = {.cwd = dir.root()}}; }
    test::ProcessResult kelpor(const std::vector<std::string>& words) {
        return in_dir().run_words(words);
    }
    test::TempDir dir;
};

struct ClashCase {
    const char* what;
    std::vector<std::string> args;
    std::string reason;                               // stderr's line, after "kelpor: "
    void (*arrange)(const test::TempDir&) = nullptr;  // links and directories
    // The run sees the test's directory at b/ too: a bind mount in a mount namespace of its
    // own, which needs root.
    bool bound = false;
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.what; }

// c.sim as a run that made it leaves it, with its lock file. A clash through a descriptor path
// is found once the chip is locked; the lock file is the one file such a run may make.
void used_chip(const test::TempDir& d) { d.add("c.sim.lock", std::string()); }

void bind_point(const test::TempDir& d) { d.add("b/"); }

class OutputClashes : public SimFiles, public ::testing::WithParamInterface<ClashCase> {
  protected:
    // Why the bound run cannot be made here; empty when it can.
    static std::string no_bind_mount() {
        if (::geteuid() != 0) return "a bind mount needs root";
        if (unshare_.empty()) return "no unshare on PATH";
        if (test::run_process(unshare_, {"-m", "true"}).exit_code != 0)
            return "no mount namespace here (unshare -m fails)";
        return "";
    }
    test::ProcessResult run(const ClashCase& c) {
        if (!c.bound) return kelpor(c.args);
        std::vector<std::string> args{
            "-m", "/bin/sh",     "-c",     "mount --bind . b && exec \"$@\"",
            "sh", KELPOR_BINARY, "--cp437"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        return test::run_process(unshare_, args, dir.root());
    }
    static inline const std::string unshare_ = test::program_on_path("unshare");
};

// A usage error before anything is written: no lock file made, no byte of any file changed.
TEST_P(OutputClashes, AreUsageErrorsThatChangeNothing) {
    const ClashCase& c = GetParam();
    if (c.bound)
        if (const std::string why = no_bind_mount(); !why.empty()) GTEST_SKIP() << why;
    dir.add("c.sim", blank_chip());
    dir.add("img.bin", std::string("image"));
    dir.add("out.bin", std::string("old"));
    dir.add("Back.Bin", std::string("old too"));
    if (c.arrange) c.arrange(dir);
    const auto before = dir.snapshot();
    const auto result = run(c);
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kelpor: " + c.reason + "\n");
    EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputClashes,
    ::testing::Values(
        ClashCase{"the chip file",
                  {"--lpt1=sim:c.sim,log=c.sim", "/ZZ1"},
                  "LPT1 (sim:c.sim,log=c.sim): the instruction log c.sim is the chip file c.sim"},
        ClashCase{"--log's file the chip file",
                  {"--log=c.sim", "--lpt1=sim:c.sim", "/ZZ1"},
                  "--log: the --log file c.sim is the chip file c.sim behind LPT1"},
        ClashCase{"--log's file the chip's own log",
                  {"--log=run.log", "--lpt1=sim:c.sim,log=run.log", "/ZZ1"},
                  "LPT1 (sim:c.sim,log=run.log): the instruction log run.log is the --log file "
                  "run.log"},
        ClashCase{"its lock",
                  {"--lpt1=sim:c.sim,vcd=c.sim.lock", "/ZZ1"},
                  "LPT1 (sim:c.sim,vcd=c.sim.lock): the trace c.sim.lock is the lock file "
                  "c.sim.lock"},
        ClashCase{"the lock beside a linked chip file",
                  {"--lpt1=sim:link.sim,log=c.sim.lock", "/ZZ1"},
                  "LPT1 (sim:link.sim,log=c.sim.lock): the instruction log c.sim.lock is the "
                  "lock file ./c.sim.lock",
                  [](const test::TempDir& d) {
                      ASSERT_EQ(::symlink("c.sim", d.path("link.sim").c_str()), 0);
                  }},
        ClashCase{"the image",
                  {"--lpt1=sim:c.sim,log=img.bin", "/PF1", "img.bin"},
                  "LPT1 (sim:c.sim,log=img.bin): the instruction log img.bin is IMG.BIN, the "
                  "file the command names"},
        ClashCase{"a read's target",
                  {"--lpt1=sim,vcd=out.bin", "/RF1", "out.bin"},
                  "LPT1 (sim,vcd=out.bin): the trace out.bin is OUT.BIN, the file the command "
                  "names"},
        ClashCase{"a read's target by the default name",
                  {"--lpt1=sim,log=TEMP.BIN", "/RE1"},
                  "LPT1 (sim,log=TEMP.BIN): the instruction log TEMP.BIN is TEMP.BIN, the file "
                  "the command names"},
        ClashCase{"a case variant the lookup finds",
                  {"--lpt1=sim,log=Back.Bin", "/RF1", "back.bin"},
                  "LPT1 (sim,log=Back.Bin): the instruction log Back.Bin is BACK.BIN, the file "
                  "the command names"},
        ClashCase{"the same chip's trace",
                  {"--lpt1=sim:c.sim,vcd=t.txt,log=t.txt", "/ZZ1"},
                  "LPT1 (sim:c.sim,vcd=t.txt,log=t.txt): the trace t.txt is the instruction log "
                  "t.txt"},
        ClashCase{"another chip's file",
                  {"--lpt1=sim,log=c.sim", "--lpt2=sim:c.sim", "/ZZ1"},
                  "LPT1 (sim,log=c.sim): the instruction log c.sim is the chip file c.sim behind "
                  "LPT2"},
        ClashCase{"the same chip file behind two ports",
                  {"--lpt1=sim:c.sim", "--lpt2=sim:c.sim", "/ZZ1"},
                  "LPT2 (sim:c.sim): the chip file c.sim is the chip file c.sim behind LPT1 of "
                  "this run: give each port its own chip file"},
        ClashCase{"the same chip file through a link",
                  {"--lpt1=sim:c.sim", "--lpt3=sim:link.sim", "/ZZ3"},
                  "LPT3 (sim:link.sim): the chip file link.sim is the chip file c.sim behind LPT1 "
                  "of this run: give each port its own chip file",
                  [](const test::TempDir& d) {
                      ASSERT_EQ(::symlink("c.sim", d.path("link.sim").c_str()), 0);
                  }},
        ClashCase{"the same new chip file behind two ports",
                  {"--lpt2=sim:n.sim", "--lpt4=sim:n.sim", "/ZZ2"},
                  "LPT4 (sim:n.sim): the chip file n.sim is the chip file n.sim behind LPT2 of "
                  "this run: give each port its own chip file"},
        ClashCase{"another chip's log",
                  {"--lpt1=sim,vcd=t.vcd", "--lpt3=sim,log=t.vcd", "/ZZ1"},
                  "LPT1 (sim,vcd=t.vcd): the trace t.vcd is the instruction log t.vcd behind "
                  "LPT3"},
        ClashCase{"a symbolic link",
                  {"--lpt1=sim:c.sim,log=link.log", "/ZZ1"},
                  "LPT1 (sim:c.sim,log=link.log): the instruction log link.log is the chip file "
                  "c.sim",
                  [](const test::TempDir& d) {
                      ASSERT_EQ(::symlink("c.sim", d.path("link.log").c_str()), 0);
                  }},
        ClashCase{"a hard link",
                  {"--lpt1=sim,vcd=hard.vcd", "/CF1", "img.bin"},
                  "LPT1 (sim,vcd=hard.vcd): the trace hard.vcd is IMG.BIN, the file the command "
                  "names",
                  [](const test::TempDir& d) {
                      ASSERT_EQ(::link(d.path("img.bin").c_str(), d.path("hard.vcd").c_str()), 0);
                  }},
        ClashCase{"another spelling of the path",
                  {"--lpt1=sim,log=sub/../img.bin", "/PE1", "IMG.BIN"},
                  "LPT1 (sim,log=sub/../img.bin): the instruction log sub/../img.bin is IMG.BIN, "
                  "the file the command names",
                  [](const test::TempDir& d) { d.add("sub/"); }},
        // What a descriptor path names is known once the files are open: fd 3 is the lock
        // file, fd 4 the chip file, of the first chip opened.
        ClashCase{"the chip file through proc self fd",
                  {"--lpt1=sim:c.sim,log=/proc/self/fd/4", "/CF1", "img.bin"},
                  "LPT1 (sim:c.sim,log=/proc/self/fd/4): the instruction log /proc/self/fd/4 is "
                  "the chip file c.sim",
                  used_chip},
        ClashCase{"the chip file as a trace through proc self fd",
                  {"--lpt1=sim:c.sim,vcd=/proc/self/fd/4", "/CF1", "img.bin"},
                  "LPT1 (sim:c.sim,vcd=/proc/self/fd/4): the trace /proc/self/fd/4 is the chip "
                  "file c.sim",
                  used_chip},
        ClashCase{"the chip file through dev fd",
                  {"--lpt1=sim:c.sim,log=/dev/fd/4", "/ZZ1"},
                  "LPT1 (sim:c.sim,log=/dev/fd/4): the instruction log /dev/fd/4 is the chip "
                  "file c.sim",
                  used_chip},
        ClashCase{"the lock file through dev fd",
                  {"--lpt1=sim:c.sim,log=/dev/fd/3", "/ZZ1"},
                  "LPT1 (sim:c.sim,log=/dev/fd/3): the instruction log /dev/fd/3 is the lock "
                  "file c.sim.lock",
                  used_chip},
        ClashCase{"another port's chip file through proc self fd",
                  {"--lpt1=sim:c.sim", "--lpt2=sim,log=/proc/self/fd/4", "/ZZ1"},
                  "LPT2 (sim,log=/proc/self/fd/4): the instruction log /proc/self/fd/4 is the "
                  "chip file c.sim behind LPT1",
                  used_chip},
        ClashCase{"a new chip file through a bind mount",
                  {"--lpt1=sim:n.sim,log=b/n.sim", "/ZZ1"},
                  "LPT1 (sim:n.sim,log=b/n.sim): the instruction log b/n.sim is the chip file "
                  "n.sim",
                  bind_point,
                  true},
        ClashCase{"a new read target through a bind mount",
                  {"--lpt1=sim,log=b/new.bin", "/RF1", "new.bin"},
                  "LPT1 (sim,log=b/new.bin): the instruction log b/new.bin is NEW.BIN, the file "
                  "the command names",
                  bind_point,
                  true},
        ClashCase{"an existing chip file through a bind mount",
                  {"--lpt1=sim:c.sim,vcd=b/c.sim", "/ZZ1"},
                  "LPT1 (sim:c.sim,vcd=b/c.sim): the trace b/c.sim is the chip file c.sim",
                  bind_point,
                  true}),
    [](const auto& test) { return test::identifier(test.param.what); });

struct Output {
    const char* option;  // "vcd"
    const char* what;    // "the trace"
};

constexpr Output kOutputs[] = {{"vcd", "the trace"}, {"log", "the instruction log"}};

struct RefusedCase {
    const char* what;
    void (*arrange)(const test::TempDir&);  // makes "out"
    const char* why;                        // after "the trace out"
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedOutputs : public SimFiles, public ::testing::WithParamInterface<RefusedCase> {};

// Refused as the chip file would be: an absent port, at once, with nothing made or changed
// (not even the chip's lock file), for root too.
TEST_P(RefusedOutputs, AreAnAbsentPortAtOnce) {
    const RefusedCase& c = GetParam();
    dir.add("c.sim", blank_chip());
    c.arrange(dir);
    for (const Output& output : kOutputs) {
        const auto before = dir.snapshot();
        const std::string device = std::string("sim:c.sim,") + output.option + "=out";
        const auto result = kelpor({"--lpt1=" + device, "/ZZ1"});
        EXPECT_EQ(result.exit_code, 8) << output.option;
        EXPECT_EQ(result.out, test::absent_port_screen()) << output.option;
        EXPECT_EQ(result.err,
                  "kelpor: LPT1 (" + device + "): " + output.what + " out " + c.why + "\n");
        EXPECT_EQ(dir.snapshot(), before) << output.option;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedOutputs,
    ::testing::Values(RefusedCase{"a FIFO nobody reads",
                                  [](const test::TempDir& d) {
                                      ASSERT_EQ(::mkfifo(d.path("out").c_str(), 0644), 0);
                                  },
                                  "is not a regular file"},
                      RefusedCase{"a link to a device",
                                  [](const test::TempDir& d) {
                                      ASSERT_EQ(::symlink("/dev/null", d.path("out").c_str()), 0);
                                  },
                                  "is not a regular file"},
                      RefusedCase{"a directory", [](const test::TempDir& d) { d.add("out/"); },
                                  "is not a regular file"},
                      RefusedCase{"a read-only file",
                                  [](const test::TempDir& d) {
                                      d.add("out", std::string("old"));
                                      ASSERT_EQ(::chmod(d.path("out").c_str(), 0444), 0);
                                  },
                                  "is read-only"}),
    [](const auto& test) { return test::identifier(test.param.what); });

// A trace or log that cannot be written in full is not put in place: the old file stays, as
// the run says, and nothing is left beside it. A file size limit stands in for a full disk.
// --log's file where it cannot be made: exit 3 before anything runs, nothing made; a run that
// ran and failed keeps its log, as evidence of what was sent.
TEST_F(SimFiles, TheLogIsMadeByARunThatRan) {
    dir.add("c.sim", blank_chip());
    dir.add("img.bin", std::string(300, '\x5A'));
    const auto before = dir.snapshot();
    const auto nowhere = kelpor({"--log=no/run.log", "--lpt1=sim:c.sim", "/PF1", "img.bin"});
    EXPECT_EQ(nowhere.exit_code, 3);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err,
              "kelpor: --log: cannot keep the instruction log no/run.log: its "
              "directory no does not exist\n");
    EXPECT_EQ(dir.snapshot(), before);
    const auto failed = kelpor({"--log=run.log", "--lpt1=sim:c.sim,stuck=0010", "/PF1", "img.bin"});
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_NE(dir.contents("run.log").find("write code 0010h = 5Ah"), std::string::npos);
}

TEST_F(SimFiles, AnOutputThatFailsKeepsItsOldContent) {
    test::write_bytes(dir.path("p.bin"), test::pattern(300));
    dir.add("out", std::string("old\n"));
    const auto before = dir.snapshot();
    for (const Output& output : kOutputs) {
        const auto result = test::run_process(
            "/bin/sh",
            {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" --cp437 \"$1\" /PF1 p.bin",
             KELPOR_BINARY, std::string("--lpt1=sim,write-us=20,") + output.option + "=out"},
            dir.root());
        EXPECT_EQ(result.exit_code, 10) << output.option << ": " << result.err;
        EXPECT_NE(result.out.find(msg_programming_ok), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("kelpor: cannot write " + std::string(output.what) + " out: "),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find("; it keeps its old content\n"), std::string::npos) << result.err;
        EXPECT_EQ(dir.snapshot(), before) << output.option;
    }
}

// A chip file, a trace and a log that all fail to be written (a file size limit for a full
// disk): each is named, with what it keeps, not only the first.
TEST_F(SimFiles, EveryOutputThatFailsIsNamed) {
    test::write_bytes(dir.path("p.bin"), test::pattern(300));
    dir.add("t.vcd", std::string("old\n"));
    const auto before = dir.snapshot();
    const auto result =
        test::run_process("/bin/sh",
                          {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" --cp437 \"$1\" /PF1 p.bin",
                           KELPOR_BINARY, "--lpt1=sim:n.sim,write-us=20,vcd=t.vcd,log=t.log"},
                          dir.root());
    EXPECT_EQ(result.exit_code, 10) << result.err;
    const std::string too_large = std::strerror(EFBIG);
    EXPECT_EQ(
        result.err,
        "kelpor: cannot save the chip file n.sim: writing the new file: " + too_large +
            "; this run's chip is not kept\n" +
            "kelpor: cannot write the trace t.vcd: " + too_large + "; it keeps its old content\n" +
            "kelpor: cannot write the instruction log t.log: " + too_large + "; none was made\n");
    auto expected = before;
    expected["n.sim.lock"] = "";  // taken to save the new chip
    EXPECT_EQ(dir.snapshot(), expected);
}

// A trace or log whose link another process flips between the chip file and a decoy while runs
// open the chip: each run writes the decoy or is refused as a clash, and the chip file is never
// replaced, since the file the run checks is the file it writes.
TEST_F(SimFiles, AnOutputLinkFlippedToTheChipFileNeverReplacesIt) {
    dir.add("c.sim", blank_chip());
    dir.add("decoy", std::string("decoy"));
    const test::LinkFlipper flipper(dir.path("out"), "c.sim", "decoy");
    for (const Output& output : kOutputs)
        for (int run = 0; run < 150; ++run) {
            const auto result =
                kelpor({std::string("--lpt1=sim:c.sim,") + output.option + "=out", "/D"});
            EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 7) << result.err;
            ASSERT_TRUE(dir.contents("c.sim") == blank_chip()) << output.option << ", run " << run;
        }
}

struct ProtectedCase {
    const char* what;
    std::vector<std::string> args;  // each names s/out, another user's link
    int exit_code;
    std::string err;
};

void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.what; }

class AnotherUsersLink : public SimFiles, public ::testing::WithParamInterface<ProtectedCase> {};

const std::string kNotFollowed =
    "a symbolic link of another user in a sticky world-writable directory, which is not followed "
    "(fs.protected_symlinks)\n";

// Root reading into a sticky world-writable directory (as /tmp is) through another user's link
// there: the link is not followed, whatever fs.protected_symlinks says on this machine, the
// file it names is left as it is, and the run says why: a read's target that cannot be made,
// a chip file, trace or log that leaves the port absent.
TEST_P(AnotherUsersLink, InAStickyDirectoryIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    const ProtectedCase& c = GetParam();
    dir.add("etc/passwd", std::string("root's"));
    dir.add("s/");
    ASSERT_EQ(::chmod(dir.path("s").c_str(), 01777), 0);
    ASSERT_EQ(::symlink("../etc/passwd", dir.path("s/out").c_str()), 0);
    ASSERT_EQ(::lchown(dir.path("s/out").c_str(), 65534, 65534), 0);
    const auto before = dir.snapshot();
    const auto result = kelpor(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, AnotherUsersLink,
    ::testing::Values(
        ProtectedCase{"a read's target",
                      {"--lpt1=sim", "/RF1", "s/out"},
                      3,
                      "kelpor: s/out: " + kNotFollowed},
        ProtectedCase{"a chip file",
                      {"--lpt1=sim:s/out", "/ZZ1"},
                      8,
                      "kelpor: LPT1 (sim:s/out): cannot open the chip file s/out: " + kNotFollowed},
        ProtectedCase{"a trace",
                      {"--lpt1=sim,vcd=s/out", "/ZZ1"},
                      8,
                      "kelpor: LPT1 (sim,vcd=s/out): cannot open the trace s/out: " + kNotFollowed},
        ProtectedCase{"a log",
                      {"--lpt1=sim,log=s/out", "/ZZ1"},
                      8,
                      "kelpor: LPT1 (sim,log=s/out): cannot open the instruction "
                      "log s/out: " +
                          kNotFollowed}),
    [](const auto& test) { return test::identifier(test.param.what); });

struct UnchangedCase {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    bool makes = false;  // the run changes the chip: its file and lock are made
};

void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.what; }

class NewChipFiles : public SimFiles, public ::testing::WithParamInterface<UnchangedCase> {};

// A chip file that does not exist yet, and its lock, are made only by a run that changes the
// chip, so that a run that changed nothing fixes no part for the runs after it.
TEST_P(NewChipFiles, AreMadeOnlyByARunThatChangesTheChip) {
    const UnchangedCase& c = GetParam();
    const auto result = kelpor(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(std::filesystem::exists(dir.path("n.sim")), c.makes);
    EXPECT_EQ(std::filesystem::exists(dir.path("n.sim.lock")), c.makes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NewChipFiles,
    ::testing::Values(
        UnchangedCase{"an unknown operation", {"--lpt1=sim:n.sim", "/XF1", "a.bin"}, 7},
        UnchangedCase{"the cable diagram", {"--lpt1=sim:n.sim", "/D"}, 0},
        UnchangedCase{"the empty help", {"--lpt1=sim:n.sim"}, 0},
        UnchangedCase{"a data EEPROM command for a part without one",
                      {"--chip=at89s52", "--lpt1=sim:n.sim", "/RE1", "e.bin"},
                      7},
        UnchangedCase{"the wrong part",
                      {"--chip=at89s52", "--lpt1=sim:n.sim,part=at89s51", "/RF1", "f.bin"},
                      11},
        UnchangedCase{"an erase of a blank chip", {"--lpt1=sim:n.sim", "/ZZ1"}, 0},
        UnchangedCase{"a read", {"--lpt1=sim:n.sim", "/RF1", "f.bin"}, 0},
        UnchangedCase{"a lock", {"--lpt1=sim:n.sim", "/L11"}, 0, true}),
    [](const auto& test) { return test::identifier(test.param.what); });

// A new chip is not locked until it is saved: a second run on it made the file meanwhile, so
// the first does not save over it, and says so.
TEST_F(SimFiles, ANewChipFileAnotherRunMadeIsNotSavedOver) {
    test::StartedProcess first = in_dir().start("--lpt1=sim:n.sim /L21");
    ASSERT_TRUE(first.wait_for_output(msg_banner));  // the chip is open, not yet changed
    ::kill(first.pid(), SIGSTOP);
    const auto second = kelpor({"--lpt1=sim:n.sim", "/L11"});
    ::kill(first.pid(), SIGCONT);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const std::string made = dir.contents("n.sim");
    const auto result = first.wait();
    EXPECT_EQ(result.exit_code, 10);
    EXPECT_EQ(result.err,
              "kelpor: the chip file n.sim was made by another run while this one ran; this run's "
              "chip is not kept\n");
    EXPECT_EQ(dir.contents("n.sim"), made);
}

// Two names of one chip file (a hard link) are one chip: while a run has it through one name,
// a run through the other is refused, and the file is left to the first.
TEST_F(SimFiles, AChipInUseIsHeldThroughAHardLink) {
    dir.add("a.sim", blank_chip());
    ASSERT_EQ(::link(dir.path("a.sim").c_str(), dir.path("b.sim").c_str()), 0);
    test::write_bytes(dir.path("big.bin"), test::pattern(8192));
    test::StartedProcess first = in_dir().start("--lpt1=sim:a.sim /PF1 big.bin");
    ASSERT_TRUE(first.wait_for_output(msg_banner));  // the chip is held: the program runs
    const auto second = kelpor({"--lpt1=sim:b.sim", "/ZZ1"});
    EXPECT_EQ(second.exit_code, 8);
    EXPECT_EQ(second.out, test::absent_port_screen());
    EXPECT_EQ(second.err,
              "kelpor: LPT1 (sim:b.sim): the chip file b.sim is in use by another run\n");
    EXPECT_EQ(dir.contents("b.sim"), blank_chip());
    ::kill(first.pid(), SIGINT);
    EXPECT_EQ(first.wait().exit_code, 128 + SIGINT);
}

}  // namespace
}  // namespace kelpor

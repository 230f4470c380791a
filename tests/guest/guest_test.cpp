// KELPOR through the kernel's own printer-port drivers. Debian 12's kernel boots under QEMU
// (TCG) with parport, parport_pc and ppdev from Debian's package and an ISA parallel port that
// QEMU passes through its parallel backend to /dev/parport0, which the ppdev interposer presents
// with the simulated chip behind it. The guest runs the kelpor just built, from the host's root
// shared read-only over virtio-9p, and reports on its console (tests/guest/init). One boot runs
// every step of kSteps in order; the tests hold each run to what the same command gives on the
// simulated chip directly, and to what the real drivers answer for a port in use, a user outside
// the lp group and drivers that are not loaded.
//
// Without QEMU, the kernel package or another tool that prepare-guest.sh names, every test
// skips with one line saying what is missing; where KELPOR_GUEST_REQUIRED is set (CI) it fails.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "port_record.h"
#include "process.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using test::ProcessResult;

constexpr std::string_view kNamedPort = "--lpt1=/dev/parport0";

enum class Expect {
    Nothing,      // a step that runs no kelpor
    SameAsSim,    // exit code, stdout and stderr as on the simulated chip after the same runs
    Absent,       // exit 8, the port-not-available screen (as without a port), the step's stderr
    Interrupted,  // SIGINT in the middle of the run
};

struct Step {
    const char* guest{};    // a helper of tests/guest/init and its first word: "run program"
    const char* command{};  // what follows: kelpor's arguments after --cp437, for a kelpor run
    Expect expect = Expect::Nothing;
    const char* err = "";  // Absent: stderr
};

constexpr const char* kInUse = "kelpor: LPT1 (/dev/parport0): in use by another program\n";
constexpr const char* kLpHolds =
    "kelpor: LPT1 (/dev/parport0): in use by the printer driver lp (sudo rmmod lp frees the "
    "port)\n";
constexpr const char* kNotInLp =
    "kelpor: LPT1 (/dev/parport0): cannot open: Permission denied (users of printer ports need "
    "to be in the lp group)\n";
constexpr const char* kNoPpdev =
    "kelpor: LPT1 (/dev/parport0): cannot open: No such file or directory (the kernel has "
    "parport0 but not ppdev, which makes /dev/parport0: sudo modprobe ppdev)\n";
constexpr const char* kNoPort =
    "kelpor: LPT1 (/dev/parport0): cannot claim the port: No such device or address (the kernel "
    "has no parport0: sudo modprobe parport_pc)\n";

// What the guest does, in order: runs on the port through the real drivers, then the drivers'
// refusals. The interrupted read comes last, so that the interposer's record at the end is what
// it left.
const Step kSteps[] = {
    {"file base-addr", "/proc/sys/dev/parport/parport0/base-addr"},
    {"run program", "--lpt1=/dev/parport0 /PF1 BLINK.BIN", Expect::SameAsSim},
    {"run compare", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::SameAsSim},
    {"run read", "--lpt1=/dev/parport0 /RF1 OUT.BIN", Expect::SameAsSim},
    {"file OUT.BIN", "OUT.BIN"},
    {"run default", "/CF1 BLINK.BIN", Expect::SameAsSim},
    // A second run while a first holds the port: the first, stopped after its first block,
    // keeps it claimed.
    {"start holder", "--lpt1=/dev/parport0 /RF1 HELD.BIN", Expect::SameAsSim},
    {"signal holder STOP"},
    {"run second", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::Absent, kInUse},
    {"signal holder CONT"},
    {"finish holder"},
    {"file HELD.BIN", "HELD.BIN"},
    {"load lp"},
    {"run lp", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::Absent, kLpHolds},
    {"unload lp"},
    // The guest's devtmpfs node is root's alone, as a node is to a user outside the lp group.
    {"run_as_nobody nobody", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::Absent, kNotInLp},
    {"run erase", "--lpt1=/dev/parport0 /ZZ1", Expect::SameAsSim},
    {"run lock", "--lpt1=/dev/parport0 /L11", Expect::SameAsSim},
    {"unload ppdev"},
    {"run no_ppdev", "/CF1 BLINK.BIN", Expect::Absent, kNoPpdev},
    {"run no_ppdev_named", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::Absent, kNoPpdev},
    {"load ppdev"},
    {"unload parport_pc"},
    {"node parport0 99 0"},
    {"run no_port", "--lpt1=/dev/parport0 /CF1 BLINK.BIN", Expect::Absent, kNoPort},
    {"unnode parport0"},
    {"load parport_pc"},
    {"start cut", "--lpt1=/dev/parport0 /RF1 CUT.BIN", Expect::Interrupted},
    {"signal cut INT"},
    {"finish cut"},
    {"listing after_cut"},
};

// "run program" -> "program".
std::string run_name(const Step& step) {
    const std::vector<std::string> words = test::words_of(step.guest);
    return words.size() > 1 ? words[1] : "";
}

// kelpor's arguments for the same command on `port` (--lpt1=DEVICE) on the host.
std::vector<std::string> host_args(const Step& step, const std::string& port) {
    std::vector<std::string> args{"--cp437", port};
    for (std::string& word : test::words_of(step.command))
        if (word != kNamedPort) args.push_back(std::move(word));
    return args;
}

std::string base64_decoded(std::string_view text) {
    constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string_view::npos) continue;  // the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one boot of the guest gave, and the same runs on the simulated chip.
struct Boot {
    std::string missing;                         // what was missing; empty when the guest ran
    std::string console;                         // the guest's console, for a failure's message
    std::map<std::string, std::string> reports;  // "KIND NAME" -> its value
    std::map<std::string, ProcessResult> sim;    // run name -> the same run on the sim chip
    std::string chip, sim_chip, record;          // the chips' state files, the port record

    bool has(const std::string& key) const { return reports.count(key) != 0; }
    std::string report(const std::string& key) const {
        const auto at = reports.find(key);
        return at == reports.end() ? "" : at->second;
    }
    // A run in the guest, as run_process would give it.
    ProcessResult guest(const std::string& name) const {
        ProcessResult result;
        result.exit_code = has("exit " + name) ? std::stoi(report("exit " + name)) : -1;
        result.out = base64_decoded(report("out " + name));
        result.err = base64_decoded(report("err " + name));
        set_busy_notes_apart(result);  // an emulated machine is often a busy one
        return result;
    }
    std::string file(const std::string& name) const {
        return base64_decoded(report("file " + name));
    }
    // For a failure's message: the console less the reports, and the guest kernel's log.
    std::string diagnosis() const {
        std::string text;
        std::istringstream lines(console);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("@@") || line.starts_with("@@fault")) text += line + "\n";
        return text + "the guest kernel's log:\n" + base64_decoded(report("dmesg kernel"));
    }
};

// Writes the guest's steps for the shell of tests/guest/init.
void write_steps(const std::string& path) {
    std::ofstream steps(path);
    steps << "KELPOR='" << KELPOR_BINARY << "'\n";
    steps << "put BLINK.BIN '" << KELPOR_SOURCE_DIR << "/examples/blink.bin'\n";
    for (const Step& step : kSteps) {
        steps << step.guest;
        if (step.command) steps << ' ' << step.command;
        steps << '\n';
    }
}

// The runs of kSteps that reach the chip, on the simulated chip in the same order, in `dir`.
std::map<std::string, ProcessResult> run_on_sim(const test::TempDir& dir) {
    std::filesystem::copy_file(KELPOR_SOURCE_DIR "/examples/blink.bin", dir.path("BLINK.BIN"));
    std::map<std::string, ProcessResult> results;
    for (const Step& step : kSteps) {
        const bool on_chip = step.expect == Expect::SameAsSim || step.expect == Expect::Interrupted;
        if (!on_chip) continue;
        results[run_name(step)] = test::run_process(
            KELPOR_BINARY, host_args(step, "--lpt1=sim:" + dir.path("REF.SIM")), dir.root());
    }
    return results;
}

// The "@@KIND NAME VALUE" lines of the console.
std::map<std::string, std::string> reports_in(const std::string& console) {
    std::map<std::string, std::string> reports;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find("@@");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 2));
        std::string kind, name, value;
        words >> kind >> name;
        std::getline(words >> std::ws, value);
        reports[kind + " " + name] = value;
    }
    return reports;
}

std::unique_ptr<Boot> boot_guest() {
    auto boot = std::make_unique<Boot>();
    const auto prepared = test::run_process(
        "/usr/bin/env",
        {"bash", KELPOR_SOURCE_DIR "/tests/guest/prepare-guest.sh", KELPOR_GUEST_DIR});
    if (prepared.exit_code == 2) {
        boot->missing = prepared.err.substr(0, prepared.err.find('\n'));
        return boot;
    }
    if (prepared.exit_code != 0) {
        boot->console = "prepare-guest.sh failed (" + std::to_string(prepared.exit_code) + "):\n" +
                        prepared.err;
        return boot;
    }
    std::istringstream made(prepared.out);
    std::string kernel, initramfs;
    std::getline(made, kernel);
    std::getline(made, initramfs);

    // The guest's files: its steps, the chip behind the port, the port's record, the console.
    static test::TempDir dir;
    write_steps(dir.path("steps.sh"));
    // The machine: TCG, no network, the console in a file, the host's root read-only over
    // virtio-9p, an ISA parallel port passed through to /dev/parport0 as the interposer presents
    // it, with the simulated chip in CHIP.SIM behind it.
    std::vector<std::string> qemu{
        "timeout", "-k", "10", "600", "env", std::string("LD_PRELOAD=") + KELPOR_PPDEV_INTERPOSER};
    for (std::string& word : test::words_of(
             "qemu-system-x86_64 -accel tcg -m 256 -nodefaults -no-reboot -display none -nic none "
             "-fsdev local,id=host,path=/,security_model=none,readonly=on,multidevs=remap "
             "-device virtio-9p-pci,fsdev=host,mount_tag=host "
             "-chardev parallel,id=lpt,path=/dev/parport0 -device isa-parallel,chardev=lpt"))
        qemu.push_back(std::move(word));
    qemu.insert(qemu.end(),
                {"-serial", "file:" + dir.path("console.log"), "-kernel", kernel, "-initrd",
                 initramfs, "-append",
                 "console=ttyS0 quiet loglevel=1 panic=-1 kelpor_steps=" + dir.path("steps.sh")});
    const auto started = std::chrono::steady_clock::now();
    // The chip behind QEMU's port sees the kernel's own driver too: parport_pc probes the data
    // register with patterns (55h, AAh) that raise RESET and SCK at once, phases that no
    // programmer makes. kelpor's own phases are held to the chip's minimum all the same: an
    // instruction the chip did not take would give another result than on sim: directly.
    const auto ran =
        test::run_process("/usr/bin/env", qemu,
                          {.cwd = dir.root(),
                           .extra_env = {"KELPOR_FAKE_PPDEV=sim:" + dir.path("CHIP.SIM"),
                                         "KELPOR_FAKE_PPDEV_RECORD=" + dir.path("PORT.REC")},
                           .short_phases_expected = true});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    boot->console = contents_of(dir.path("console.log"));
    if (ran.exit_code != 0)
        boot->console += "\nQEMU ended with " + std::to_string(ran.exit_code) + ":\n" + ran.err;
    boot->reports = reports_in(boot->console);
    boot->chip = contents_of(dir.path("CHIP.SIM"));
    boot->record = contents_of(dir.path("PORT.REC"));

    static test::TempDir sim_dir;
    boot->sim = run_on_sim(sim_dir);
    boot->sim_chip = contents_of(sim_dir.path("REF.SIM"));

    // How long QEMU ran and each run took in the guest: figures to read, never a test.
    std::cout << "QEMU ran " << took.count() << " s; guest seconds per run:";
    for (const Step& step : kSteps)
        if (step.expect != Expect::Nothing)
            std::cout << ' ' << run_name(step) << ' ' << boot->report("seconds " + run_name(step));
    std::cout << std::endl;
    return boot;
}

class Guest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        boot_ = boot_guest().release();
        if (!boot_->missing.empty())
            std::cout << "guest test: cannot run, " << boot_->missing << std::endl;
    }
    static void TearDownTestSuite() { delete boot_; }

    void SetUp() override {
        if (!boot_->missing.empty()) {
            if (std::getenv("KELPOR_GUEST_REQUIRED")) FAIL() << boot_->missing;
            GTEST_SKIP();  // SetUpTestSuite said why
        }
        ASSERT_TRUE(boot_->has("end steps")) << "the guest did not run to its end:\n"
                                             << boot_->diagnosis();
        for (const auto& [key, value] : boot_->reports)
            ASSERT_FALSE(key.starts_with("fault ")) << key << ' ' << value << '\n'
                                                    << boot_->diagnosis();
    }

    static const Boot& boot() { return *boot_; }

  private:
    static inline Boot* boot_ = nullptr;
};

std::string absent_port_screen() {
    return std::string(msg_port_not_available) + std::string(msg_help_screen);
}

// The kernel's own drivers, not a stand-in of them, give every operation exactly what the
// simulated chip gives: exit code, stdout byte for byte, stderr.
TEST_F(Guest, EveryRunOnThePortIsWhatTheSimulatedChipGives) {
    for (const Step& step : kSteps) {
        if (step.expect != Expect::SameAsSim) continue;
        const std::string name = run_name(step);
        const ProcessResult in_guest = boot().guest(name), on_sim = boot().sim.at(name);
        EXPECT_EQ(in_guest.exit_code, 0) << name;
        EXPECT_EQ(in_guest.exit_code, on_sim.exit_code) << name;
        EXPECT_EQ(in_guest.out, on_sim.out) << name;
        EXPECT_EQ(in_guest.err, on_sim.err) << name;
    }
}

// The read-back files hold the image, and the chip went through the same states as the
// simulated one: after the erase and the lock, blank with LB1 programmed.
TEST_F(Guest, TheChipAndTheReadBackFilesHoldWhatWasWritten) {
    std::string image = contents_of(KELPOR_SOURCE_DIR "/examples/blink.bin");
    image.resize(8192, '\xFF');
    EXPECT_EQ(boot().file("OUT.BIN"), image);
    EXPECT_EQ(boot().file("HELD.BIN"), image);

    ASSERT_EQ(boot().chip.size(), test::kStateFileSize);
    EXPECT_EQ(boot().chip, boot().sim_chip);
    EXPECT_EQ(boot().chip.substr(test::kStateCodeAt, 8192 + 2048),
              std::string(8192 + 2048, '\xFF'));
    EXPECT_EQ(static_cast<std::uint8_t>(boot().chip[test::kStateLockAt]), 0x7F) << "LB1";
}

// Without --lpt1, LPT1 is parport0 at the base the kernel records for it.
TEST_F(Guest, TheDefaultTableShowsTheKernelsBase) {
    EXPECT_EQ(boot().file("base-addr"), "888\t0\n");
    EXPECT_THAT(boot().guest("default").out,
                ::testing::StartsWith(std::string(msg_banner) + "0378"));
}

// A port in use, a user outside the lp group, ppdev or parport_pc not loaded: the port is
// absent, and stderr says why in the drivers' own terms.
TEST_F(Guest, TheDriversRefusalsSayWhy) {
    for (const Step& step : kSteps) {
        if (step.expect != Expect::Absent) continue;
        const std::string name = run_name(step);
        const ProcessResult in_guest = boot().guest(name);
        EXPECT_EQ(in_guest.exit_code, kExitNoPort) << name;
        EXPECT_EQ(in_guest.out, absent_port_screen()) << name;
        EXPECT_EQ(in_guest.err, step.err) << name;
    }
}

// SIGINT in the middle of a read through the real drivers: the lines go low and the port is
// released, the console line is ended, and no file is left behind.
TEST_F(Guest, SigintMidReadReleasesTheTarget) {
    const ProcessResult cut = boot().guest("cut");
    EXPECT_EQ(cut.exit_code, 130);
    EXPECT_EQ(cut.err, "kelpor: ended by SIGINT; the port's lines were driven low and released\n");
    const std::string& whole = boot().sim.at("cut").out;
    const std::string first_block = std::string(32, '-') + "\r*";
    const std::size_t marks = whole.find(first_block);
    ASSERT_NE(marks, std::string::npos) << whole;
    EXPECT_EQ(cut.out.substr(0, marks + first_block.size()),
              whole.substr(0, marks + first_block.size()));
    EXPECT_EQ(cut.out.find_first_not_of('*', marks + first_block.size()), cut.out.size() - 2)
        << "only progress marks after the ruler: " << ::testing::PrintToString(cut.out);
    EXPECT_THAT(cut.out, ::testing::EndsWith("\r\n"));
    EXPECT_EQ(boot().record, test::kReleasedRecord);
    EXPECT_THAT(boot().report("listing after_cut"), ::testing::Not(::testing::HasSubstr("CUT")));
}

}  // namespace
}  // namespace kelpor

// The real executable refusing what a newcomer gets wrong: each refusal keeps stdout and the
// exit code the program's own, and says on one stderr line what was wrong and what to do. Also
// names as long as paths go, and a raw image cut at the end of the memory.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "console_text.h"
#include "fake_ppdev.h"
#include "file_size_limit.h"
#include "images.h"
#include "launcher.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using ::testing::EndsWith;

const std::string kHelp(msg_help_screen);
const std::string kWarnedHelp = std::string(msg_default_file_warning) + kHelp;
const std::string kAbsent = std::string(msg_port_not_available) + kHelp;
const std::string kOps = " is not an operation (P, R, C, Z or L; D shows the cable)";
const std::string& kHint = test::kHelpHint;
// A device that cannot be a printer port, and what can.
const std::string kCannot =
    ", not a printer port: it cannot drive the programming lines bit by bit; ";
const std::string kWhatCan =
    "a PC printer port (/dev/parportN, on the mainboard or a PCI or PCIe card), GPIO lines "
    "(gpio:CHIP) or a simulated chip (sim) can\n";
const std::string kDevices =
    "(none, sim[:PATH][,OPTION...], /dev/parportN, gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L], "
    "arduino:PATH[,baud=N]; ";

struct Refusal {
    const char* name;
    std::vector<std::string> args;  // after --cp437
    int exit_code;
    std::string out;
    std::string err;
    const char* absent_node = nullptr;  // the row is about a machine without this node
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<Refusal> {
  protected:
    test::TempDir dir;
};

TEST_P(Refused, SaysWhyOnStderrOnly) {
    const Refusal& c = GetParam();
    if (c.absent_node && ::access(c.absent_node, F_OK) == 0)
        GTEST_SKIP() << "this machine has " << c.absent_node;
    dir.add("a.bin", std::string("keep me"));
    const auto before = dir.snapshot();
    const auto result = test::Launcher{.setup = {.cwd = dir.root()}}.run_words(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Refused,
    ::testing::Values(
        Refusal{"Nothing", {}, 0, kHelp, kHint},
        Refusal{"NoSuchOperation",
                {"--lpt1=sim", "/XF1", "a.bin"},
                7,
                kHelp,
                "kelpor: X" + kOps + "\n" + kHint},
        Refusal{"NoSuchMemory",
                {"--lpt1=sim", "/PX1", "a.bin"},
                7,
                kHelp,
                "kelpor: P programs F or E, not X\n" + kHint},
        Refusal{"NoSuchPort",
                {"--lpt1=sim", "/PF5", "a.bin"},
                7,
                kHelp,
                "kelpor: 5 is not a port: give 1, 2, 3 or 4 (LPT1 to LPT4)\n" + kHint},
        Refusal{
            "NoSlash",
            {"--lpt1=sim", "PF1", "a.bin"},
            7,
            kHelp,
            "kelpor: a command begins with /, not P: /ABC [FILE], as in /PF1 FILE.BIN\n" + kHint},
        Refusal{"DashV",
                {"-v"},
                7,
                kHelp,
                "kelpor: -v is an unknown option: the host's options begin with -- and come "
                "before the command\n" +
                    kHint},
        // The options after it were meant as options: they are not said to be misplaced.
        Refusal{"UnknownOptionFirst",
                {"-q", "--lpt1=sim", "/RF1", "a.bin"},
                7,
                kHelp,
                "kelpor: -q is an unknown option: the host's options begin with -- and come "
                "before the command\n" +
                    kHint},
        Refusal{"PortDigitLeftOut",
                {"--lpt1=sim", "/PF", "toggle.ihx"},
                7,
                kHelp,
                "kelpor: the port digit is missing after /PF: /PF1 toggle.ihx is LPT1; give 1, 2, "
                "3 or 4 (LPT1 to LPT4)\n" +
                    kHint},
        Refusal{"NoSuchLockLevel",
                {"--lpt1=sim", "/L41"},
                7,
                kHelp,
                "kelpor: lock level 4: give 1, 2 or 3\n" + kHint},
        Refusal{"WrongLockLevel",
                {"--lpt1=sim", "/LF1"},
                7,
                std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
                    std::string(msg_wrong_lock_bits),
                "kelpor: lock level F: give 1, 2 or 3\n"},
        Refusal{"ReadOfTheEraseLetter",
                {"--lpt1=sim", "/RZ1"},
                7,
                kWarnedHelp,
                "kelpor: R reads F or E, not Z\n" + kHint},
        Refusal{"EraseOfTheFlash",
                {"--lpt1=sim", "/ZF1"},
                7,
                kWarnedHelp,
                "kelpor: Z erases with Z, not F\n" + kHint}),
    [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HostOptions, Refused,
    ::testing::Values(Refusal{"DeviceAsASeparateArgument",
                              {"--lpt1", "sim:c.sim", "/ZZ1"},
                              7,
                              "",
                              "kelpor: --lpt1 takes =DEVICE, as in --lpt1=sim (try --help)\n"},
                      Refusal{"NoDeviceAfterTheEqualsSign",
                              {"--lpt3=", "/ZZ3"},
                              7,
                              "",
                              "kelpor: --lpt3 takes =DEVICE, as in --lpt3=sim (try --help)\n"},
                      Refusal{"APortGivenTwice",
                              {"--lpt1=sim:a.sim", "--lpt1=sim:b.sim", "/L11"},
                              7,
                              "",
                              "kelpor: --lpt1 is given more than once (--lpt1=sim:a.sim, "
                              "--lpt1=sim:b.sim): give it once\n"}),
    [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(
    AbsentPorts, Refused,
    ::testing::Values(
        Refusal{"NothingBehindThePort",
                {"--lpt1=sim", "/PF2", "a.bin"},
                8,
                kAbsent,
                "kelpor: LPT2 is absent: there is no /dev/parport1 (modprobe parport_pc ppdev "
                "loads a PC printer port's drivers); --lpt2=DEVICE puts a device there " +
                    kDevices + "--lpt2=sim is a simulated chip)\n",
                "/dev/parport1"},
        Refusal{"NoneBehindThePort",
                {"--lpt4=none", "/ZZ4"},
                8,
                kAbsent,
                "kelpor: LPT4 is absent: --lpt4=none leaves it so; --lpt4=DEVICE puts a device "
                "there " +
                    kDevices + "--lpt4=sim is a simulated chip)\n"},
        Refusal{"GpioChipWithoutItsPrefix",
                {"--lpt1=/dev/gpiochip0", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (/dev/gpiochip0): a GPIO chip, not a printer port: "
                "gpio:/dev/gpiochip0 puts its lines there\n"},
        Refusal{"UsbPrinterCable",
                {"--lpt1=/dev/usb/lp0", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (/dev/usb/lp0): a USB printer cable" + kCannot + kWhatCan},
        Refusal{"UsbSerialPort",
                {"--lpt2=/dev/ttyUSB0", "/ZZ2"},
                8,
                kAbsent,
                "kelpor: LPT2 (/dev/ttyUSB0): a USB serial port" + kCannot + kWhatCan},
        Refusal{"SerialPort",
                {"--lpt1=/dev/ttyS0", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (/dev/ttyS0): a serial port" + kCannot + kWhatCan},
        Refusal{"PrinterDriversNode",
                {"--lpt1=/dev/lp0", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (/dev/lp0): the lp printer driver's node" + kCannot +
                    "ppdev's /dev/parportN of the same port can\n"},
        Refusal{"DeviceWithoutPrinterPortRequests",
                {"--lpt1=/dev/null", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (/dev/null): a device that takes no printer-port requests" + kCannot +
                    kWhatCan},
        // A run on LPT2 says nothing of LPT1's trouble.
        Refusal{"OnlyTheCommandsPort",
                {"--lpt1=/dev/ttyS0", "--lpt2=sim:nodir/c.sim", "/ZZ2"},
                8,
                kAbsent,
                "kelpor: LPT2 (sim:nodir/c.sim): cannot keep the chip file nodir/c.sim: its "
                "directory nodir does not exist\n"},
        // The shell leaves a ~ inside a word as it is.
        Refusal{"TildeInASimulatedChipsPath",
                {"--lpt1=sim:~/c.sim", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (sim:~/c.sim): cannot keep the chip file ~/c.sim: its directory ~ "
                "does not exist (a shell expands ~ only at the start of a word: give $HOME "
                "instead)\n"},
        Refusal{"LogInAMissingDirectory",
                {"--lpt1=sim,log=nodir/x.log", "/ZZ1"},
                8,
                kAbsent,
                "kelpor: LPT1 (sim,log=nodir/x.log): cannot keep the instruction log nodir/x.log: "
                "its directory nodir does not exist\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// A /dev/parport node with no driver behind it (the open fails with ENXIO), chosen or mapped
// by default: the user hears which modules to load.
using PortWithoutDriver = test::FakePpdev;

TEST_F(PortWithoutDriver, SaysWhichModulesToLoad) {
    const std::string err =
        "kelpor: LPT1 (/dev/parport0): cannot open: " + std::string(std::strerror(ENXIO)) +
        " (modprobe parport_pc ppdev loads the drivers)\n";
    for (const test::Launcher& kelpor : {on_port("nodriver"), by_default("nodriver")}) {
        const auto result = kelpor.run("/ZZ1");
        EXPECT_EQ(result.exit_code, kExitNoPort) << kelpor.device;
        EXPECT_EQ(result.out, kAbsent) << kelpor.device;
        EXPECT_EQ(result.err, err) << kelpor.device;
    }
}

struct FileRefusal {
    const char* name;
    void (*setup)(const test::TempDir& dir);
    std::string command;  // after --cp437 --lpt1=sim
    int exit_code;
    std::string_view io_error;  // the console's last line
    std::string err;
    rlim_t size_limit = 0;  // a full disk after this many bytes
};

void PrintTo(const FileRefusal& c, std::ostream* os) { *os << c.name; }

void nothing(const test::TempDir&) {}
void file_a(const test::TempDir& dir) { dir.add("a.bin"); }
void directory(const test::TempDir& dir) { dir.add("sub/"); }
void empty_file(const test::TempDir& dir) { dir.add("empty.bin", std::string()); }
void fifo(const test::TempDir& dir) { ::mkfifo(dir.path("fifo").c_str(), 0644); }
void read_only(const test::TempDir& dir) {
    dir.add("ro.bin");
    ::chmod(dir.path("ro.bin").c_str(), 0444);
}

class FileRefusals : public ::testing::TestWithParam<FileRefusal> {
  protected:
    test::TempDir dir;
};

// The I/O error on the console as before; on stderr the file, as typed and as looked up where
// they differ, and the system's reason. A read's target that cannot be made is refused before
// the chip is read.
TEST_P(FileRefusals, NameTheFileAndTheReason) {
    const FileRefusal& c = GetParam();
    c.setup(dir);
    const auto before = dir.snapshot();
    std::optional<test::FileSizeLimit> limit;
    if (c.size_limit != 0) {
        limit.emplace(c.size_limit);
        ASSERT_TRUE(limit->in_force());
    }
    const auto result =
        test::Launcher{.device = "sim", .setup = {.cwd = dir.root()}}.run(c.command);
    limit.reset();
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_THAT(result.out, EndsWith(std::string(c.io_error)));
    if (c.exit_code == 3) {
        EXPECT_EQ(result.out.find('*'), std::string::npos) << "refused before the chip is read";
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.snapshot(), before);
}

const std::string kNoSuchFile = std::strerror(ENOENT);

INSTANTIATE_TEST_SUITE_P(
    Files, FileRefusals,
    ::testing::Values(
        FileRefusal{"MissingFile", nothing, "/PF1 missing.bin", 1, msg_io_error_1,
                    "kelpor: missing.bin (looked up as MISSING.BIN): " + kNoSuchFile + "\n"},
        FileRefusal{"MissingFileTypedAsLookedUp", nothing, "/PF1 MISSING.BIN", 1, msg_io_error_1,
                    "kelpor: MISSING.BIN: " + kNoSuchFile + "\n"},
        FileRefusal{
            "MissingFileWithControlBytesInItsName", nothing, "/PF1 a\x1B[2Jb\nc.bin", 1,
            msg_io_error_1,
            "kelpor: a\\x1B[2Jb\\nc.bin (looked up as A\\x1B[2JB\\nC.BIN): " + kNoSuchFile + "\n"},
        FileRefusal{"MissingDirectory", nothing, "/PF1 nodir/a.bin", 1, msg_io_error_1,
                    "kelpor: nodir/a.bin (looked up as NODIR/A.BIN): " + kNoSuchFile + "\n"},
        FileRefusal{"FileTakenForADirectory", file_a, "/CF1 a.bin/x", 1, msg_io_error_1,
                    "kelpor: a.bin/x (looked up as A.BIN/X): " +
                        std::string(std::strerror(ENOTDIR)) + "\n"},
        FileRefusal{"DirectoryToProgram", directory, "/PF1 sub", 1, msg_io_error_1,
                    "kelpor: sub: " + std::string(std::strerror(EISDIR)) + "\n"},
        FileRefusal{"FifoToProgram", fifo, "/PF1 fifo", 1, msg_io_error_1,
                    "kelpor: fifo: not a regular file\n"},
        FileRefusal{"UnreadableFile", nothing, "/PE1 /proc/self/mem", 2, msg_io_error_2,
                    "kelpor: /proc/self/mem: " + std::string(std::strerror(EIO)) + "\n"},
        FileRefusal{"EmptyFile", empty_file, "/PE1 empty.bin", 2, msg_io_error_2,
                    "kelpor: EMPTY.BIN: the image is empty\n"},
        FileRefusal{"ReadIntoAMissingDirectory", nothing, "/RE1 nodir/out.bin", 3, msg_io_error_3,
                    "kelpor: nodir/out.bin (looked up as NODIR/OUT.BIN): " + kNoSuchFile + "\n"},
        FileRefusal{"ReadIntoADirectory", directory, "/RE1 sub", 3, msg_io_error_3,
                    "kelpor: sub: " + std::string(std::strerror(EISDIR)) + "\n"},
        FileRefusal{"ReadIntoAReadOnlyFile", read_only, "/RE1 ro.bin", 3, msg_io_error_3,
                    "kelpor: ro.bin: the file is read-only\n"},
        FileRefusal{"ReadIntoANameTooLongForTheFileSystem", nothing,
                    "/RE1 " + std::string(300, 'N'), 3, msg_io_error_3,
                    "kelpor: " + std::string(300, 'N') + ": " +
                        std::string(std::strerror(ENAMETOOLONG)) + "\n"},
        FileRefusal{"ReadOntoAFullDisk", nothing, "/RF1 out.bin", 4, msg_io_error_4,
                    "kelpor: out.bin: " + std::string(std::strerror(EFBIG)) + "\n", 4096}),
    [](const auto& test) { return std::string(test.param.name); });

class Paths : public ::testing::Test {
  protected:
    test::ProcessResult kelpor(const std::string& command) {
        return test::Launcher{.device = "sim:c.sim,write-us=20", .setup = {.cwd = dir.root()}}.run(
            command);
    }
    test::TempDir dir;
};

// Any path is a file name: programmed from a 100-character absolute path, read back into a new
// file at a 76-character relative one, each shown on the header line with its letters folded.
TEST_F(Paths, LongAbsoluteAndRelativePathsWork) {
    const std::string far = std::string(100 - dir.root().size() - 11, 'd') + "/image.bin";
    const std::string absolute = dir.path(far);
    ASSERT_EQ(absolute.size(), 100u);
    const auto image = test::pattern(300);
    dir.add(far.substr(0, far.find('/') + 1));
    test::write_bytes(absolute, image);
    const auto program = kelpor("/PE1 " + absolute);
    EXPECT_EQ(program.exit_code, 0) << program.err;
    EXPECT_THAT(program.out,
                ::testing::StartsWith(test::header(test::folded(absolute), msg_dir_program, 'E')));

    const std::string dirs = std::string(30, 'a') + "/" + std::string(30, 'b') + "/";
    const std::string relative = dirs + std::string(10, 'c') + ".bin";
    ASSERT_EQ(relative.size(), 76u);
    dir.add(dirs);
    const auto read = kelpor("/RE1 " + relative);
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_THAT(read.out,
                ::testing::StartsWith(test::header(test::folded(relative), msg_dir_read, 'E')));
    auto expected = image;
    expected.resize(2048, 0xFF);
    EXPECT_EQ(test::read_bytes(dir.path(relative)), expected);
}

// Directories of 200 'D's below a root, as many as fit in `length` characters of relative
// path with a name of at least 60 after them: reached by descriptor, since a path from the
// root of the file system may be longer than a call takes. Removed, with what is in them.
class DeepDirectory {
  public:
    DeepDirectory(const std::string& root, std::size_t length) {
        fds_.push_back(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string name(200, 'D');
        while (relative_.size() + name.size() + 1 + 60 <= length) {
            EXPECT_EQ(::mkdirat(fds_.back(), name.c_str(), 0700), 0);
            fds_.push_back(::openat(fds_.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            relative_ += name + "/";
        }
    }
    ~DeepDirectory() {
        for (std::size_t depth = fds_.size() - 1; depth > 0; --depth) {
            for (const auto& [name, content] : files()) ::unlinkat(fds_.back(), name.c_str(), 0);
            ::close(fds_.back());
            fds_.pop_back();
            ::unlinkat(fds_.back(), std::string(200, 'D').c_str(), AT_REMOVEDIR);
        }
        ::close(fds_.back());
    }
    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    // "DDD…/DDD…/", relative to the root.
    const std::string& relative() const { return relative_; }

    // Each file in the deepest directory and what it holds.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        DIR* listing = ::fdopendir(::openat(fds_.back(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (listing == nullptr) return found;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const int fd = ::openat(fds_.back(), name.c_str(), O_RDONLY | O_CLOEXEC);
            std::string content(16384, '\0');
            const ssize_t n = fd < 0 ? 0 : ::read(fd, content.data(), content.size());
            content.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
            if (fd >= 0) ::close(fd);
            found[name] = content;
        }
        ::closedir(listing);
        return found;
    }

  private:
    std::vector<int> fds_;  // the root's, then each directory's
    std::string relative_;
};

struct LengthCase {
    const char* what;
    const char* suffix;  // of the file's name: the name is padded to the length with 'N's
    std::vector<std::string> (*words)(const std::string& path);  // kelpor's, for the path
    std::string begins;  // what the file made at the path begins with
    const char* beside;  // another file the run leaves beside it, or null
};

const LengthCase kLengthCases[] = {
    {"ReadTarget", ".BIN",
     [](const std::string& p) -> std::vector<std::string> {
         return {"--lpt1=sim", "/RE1", p};
     },
     std::string(2048, '\xFF'), nullptr},
    {"Trace", ".VCD",
     [](const std::string& p) -> std::vector<std::string> {
         return {"--lpt1=sim,vcd=" + p, "/RE1", "E.BIN"};
     },
     "$timescale 1 us $end\n", nullptr},
    {"Log", ".LOG",
     [](const std::string& p) -> std::vector<std::string> {
         return {"--lpt1=sim,log=" + p, "/RE1", "E.BIN"};
     },
     "# KELPOR simulated chip", nullptr},
    {"ChipFile", ".SIM",
     [](const std::string& p) -> std::vector<std::string> {
         return {"--lpt1=sim:" + p, "/L11"};
     },
     "AT89S8252 SIM v1", ".lock"},
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

using LengthCell = std::tuple<LengthCase, std::size_t>;

class PathLengths : public ::testing::TestWithParam<LengthCell> {
  protected:
    test::TempDir dir;
};

// A file as long as a path goes (4095 characters) and the lengths around the one where the
// new file beside it would no longer have fitted: the run makes it whole, and leaves nothing
// else beside it.
TEST_P(PathLengths, AreTakenUpToTheLongestPath) {
    const auto& [c, length] = GetParam();
    const DeepDirectory deep(dir.root(), length);
    const std::size_t padding = length - deep.relative().size() - std::strlen(c.suffix);
    const std::string name = std::string(padding, 'N') + c.suffix;
    const std::string path = deep.relative() + name;
    ASSERT_EQ(path.size(), length);

    const auto result = test::Launcher{.setup = {.cwd = dir.root()}}.run_words(c.words(path));
    EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 300);
    const auto files = deep.files();
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& [found, content] : files) names.push_back(found);
    std::vector<std::string> expected{name};
    if (c.beside) expected.push_back(name + c.beside);
    EXPECT_EQ(names, expected) << "only the file made, nothing beside it";
    ASSERT_TRUE(files.contains(name));
    EXPECT_TRUE(files.at(name).starts_with(c.begins)) << files.at(name).substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(Files, PathLengths,
                         ::testing::Combine(::testing::ValuesIn(kLengthCases),
                                            ::testing::Values(4080, 4081, 4095)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).what) +
                                    std::to_string(std::get<1>(test.param));
                         });

// A raw image longer than the memory is cut there, and stderr says how much was left out and
// from where, as for an Intel HEX image.
TEST_F(Paths, RawImageLongerThanTheMemoryIsCutWithANote) {
    struct Cut {
        std::string command;
        std::size_t size;
        std::string err;
    };
    const Cut kCuts[] = {
        {"/CF1 big.bin", 8193,
         "kelpor: big.bin: 1 byte, at 2000h, is past the end of the 8192-byte memory and left "
         "out\n"},
        {"/CE1 big.bin", 2100,
         "kelpor: big.bin: 52 bytes, from 0800h on, are past the end of the 2048-byte memory and "
         "left out\n"},
    };
    // The chip is blank: the compare's first byte differs, read FFh, and a note says so.
    for (const Cut& cut : kCuts) {
        test::write_bytes(dir.path("big.bin"), test::pattern(cut.size));
        const auto result = kelpor(cut.command);
        EXPECT_EQ(result.exit_code, kExitDifferent) << cut.command << result.out;
        EXPECT_EQ(result.err, cut.err + "kelpor: " + test::all_ffh_note() + "\n");
    }
}

}  // namespace
}  // namespace kelpor

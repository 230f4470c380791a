// The host's file service on a real directory, through the program's file calls on raw files:
// name resolution, and saves that never destroy what was there before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_names.h"
#include "file_size_limit.h"
#include "files/image_files.h"
#include "launcher.h"
#include "link_flipper.h"
#include "quiet_stderr.h"
#include "temp_dir.h"

namespace kelpor::host {
namespace {

const std::string kNew = "new image bytes";

// Runs in the tree, as the program runs in the user's directory.
class DosFilesTest : public ::testing::Test {
  protected:
    DosFilesTest() : saved_cwd_(std::filesystem::current_path()) {
        std::filesystem::current_path(tree_.root());
    }
    ~DosFilesTest() override { std::filesystem::current_path(saved_cwd_); }
    DosFilesTest(const DosFilesTest&) = delete;
    DosFilesTest& operator=(const DosFilesTest&) = delete;

    // What a read of the whole file gives, or nullopt when open or read fails.
    std::optional<std::string> load(const std::string& name) {
        const auto handle = files_.open(name.c_str());
        if (!handle) return std::nullopt;
        std::vector<std::uint8_t> buffer(8192);
        const auto count = files_.read(*handle, buffer.data(), 8192);
        EXPECT_TRUE(files_.close(*handle));
        if (!count) return std::nullopt;
        return std::string(buffer.begin(), buffer.begin() + *count);
    }

    // create, write, close, as a read operation saves; false at the first step that fails.
    bool save(const std::string& name, const std::string& text = kNew) {
        const auto handle = files_.create(name.c_str());
        if (!handle) return false;
        const auto count = write(*handle, text);
        return count == text.size() && files_.close(*handle);
    }

    std::optional<std::uint16_t> write(std::uint16_t handle, const std::string& text) {
        return files_.write(handle, reinterpret_cast<const std::uint8_t*>(text.data()),
                            static_cast<std::uint16_t>(text.size()));
    }

    test::TempDir tree_;
    files::ImageFiles files_{files::ImageFormat::Raw};

  private:
    std::filesystem::path saved_cwd_;
};

struct ResolveCase {
    const char* what;
    std::vector<std::string> tree;  // files (holding their own path) and directories ("d/")
    std::string name;               // as the user typed it; the program holds it folded
    std::string opened;             // the file open reaches; "" when it fails
    std::string saved;              // the file a save ends up in; "" when create fails
    bool absolute = false;          // the tree's own path goes before name
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.what; }

const ResolveCase kResolveCases[] = {
    {"exact match wins", {"blink.bin", "BLINK.BIN"}, "BLINK.BIN", "BLINK.BIN", "BLINK.BIN"},
    {"exact match in lower case wins",
     {"blink.ihx", "Blink.ihx"},
     "blink.ihx",
     "blink.ihx",
     "blink.ihx"},
    {"upper case reaches lower case",
     {"build/blink.bin"},
     "BUILD/BLINK.BIN",
     "build/blink.bin",
     "build/blink.bin"},
    {"lower case reaches mixed case", {"Blink.ihx"}, "blink.ihx", "Blink.ihx", "Blink.ihx"},
    {"nested directories",
     {"Src/Out/Image.Bin"},
     "SRC/OUT/IMAGE.BIN",
     "Src/Out/Image.Bin",
     "Src/Out/Image.Bin"},
    {"several matches, none exact", {"Blink.bin", "blink.BIN", "BLINK.bin"}, "blink.bin", "", ""},
    {"several matches, one exact",
     {"Blink.bin", "blink.BIN", "BLINK.bin"},
     "blink.BIN",
     "blink.BIN",
     "blink.BIN"},
    {"several directory matches, none exact", {"dir/x.bin", "Dir/x.bin"}, "DIR/X.BIN", "", ""},
    {"new file takes the name as typed", {"build/"}, "build/new.bin", "", "build/new.bin"},
    {"new file in a directory of another case", {"Build/"}, "build/New.bin", "", "Build/New.bin"},
    {"missing directory", {"build/blink.bin"}, "OUT/BLINK.BIN", "", ""},
    {"file used as a directory", {"file"}, "FILE/X.BIN", "", ""},
    {"directory as the file", {"build/"}, "BUILD", "", ""},
    {"trailing separator", {"build/blink.bin"}, "BUILD/BLINK.BIN/", "", ""},
    {"dot and dot-dot", {"a/b.bin", "c/"}, "C/.././A/B.BIN", "a/b.bin", "a/b.bin"},
    {"backslash separates",
     {"build/blink.bin"},
     "BUILD\\BLINK.BIN",
     "build/blink.bin",
     "build/blink.bin"},
    {"a tilde is no caret", {"a^b.bin", "a~b.bin"}, "A~B.BIN", "a~b.bin", "a~b.bin"},
    {"a caret is no tilde", {"a~b.bin"}, "A^B.BIN", "", "A^B.BIN"},
    {"braces are no brackets", {"[x].dat"}, "{X}.DAT", "", "{X}.DAT"},
    {"bytes from 80h match exactly",
     {"\xC3\xA9t\xC3\xA9.bin"},
     "\xC3\xA9T\xC3\xA9.BIN",
     "\xC3\xA9t\xC3\xA9.bin",
     "\xC3\xA9t\xC3\xA9.bin"},
    {"absolute path",
     {"build/blink.bin"},
     "BUILD/BLINK.BIN",
     "build/blink.bin",
     "build/blink.bin",
     true},
};

class ResolveTest : public DosFilesTest, public ::testing::WithParamInterface<ResolveCase> {
  protected:
    void SetUp() override {
        for (const std::string& entry : GetParam().tree) tree_.add(entry);
        files_.name_typed(name(), typed());
    }
    std::string typed() const {
        return (GetParam().absolute ? tree_.root() + "/" : "") + GetParam().name;
    }
    // As the program holds it; the tree's own path is the host's, as the lookup gives it.
    std::string name() const {
        return (GetParam().absolute ? tree_.root() + "/" : "") + test::folded(GetParam().name);
    }
};

TEST_P(ResolveTest, OpenReachesTheMatchingFile) {
    const ResolveCase& c = GetParam();
    const auto text = load(name());
    if (c.opened.empty())
        EXPECT_EQ(text, std::nullopt);
    else
        EXPECT_EQ(text, c.opened);
}

// Exactly one file changes (or appears), and no new file is left behind.
TEST_P(ResolveTest, SaveReplacesTheMatchingFile) {
    const ResolveCase& c = GetParam();
    auto expected = tree_.snapshot();
    if (!c.saved.empty()) expected[c.saved] = kNew;
    EXPECT_EQ(save(name()), !c.saved.empty());
    EXPECT_EQ(tree_.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, ResolveTest, ::testing::ValuesIn(kResolveCases));

TEST_F(DosFilesTest, ReadOnlyTargetIsNotReplaced) {
    tree_.add("image.bin", "old");
    ASSERT_EQ(::chmod(tree_.path("image.bin").c_str(), 0444), 0);
    const auto before = tree_.snapshot();
    EXPECT_EQ(files_.create("IMAGE.BIN"), std::nullopt);
    EXPECT_EQ(tree_.snapshot(), before);
}

TEST_F(DosFilesTest, UnwritableDirectoryFailsCreate) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any directory";
    tree_.add("locked/image.bin", "old");
    ASSERT_EQ(::chmod(tree_.path("locked").c_str(), 0555), 0);
    const auto before = tree_.snapshot();
    EXPECT_EQ(files_.create("LOCKED/IMAGE.BIN"), std::nullopt);
    EXPECT_EQ(files_.create("LOCKED/NEW.BIN"), std::nullopt);
    EXPECT_EQ(tree_.snapshot(), before);
}

TEST_F(DosFilesTest, RunEndingBeforeCloseLeavesTargetIntact) {
    tree_.add("image.bin", "old");
    const auto before = tree_.snapshot();
    {
        files::ImageFiles files(files::ImageFormat::Raw);
        const auto handle = files.create("IMAGE.BIN");
        ASSERT_TRUE(handle);
        EXPECT_EQ(files.write(*handle, reinterpret_cast<const std::uint8_t*>(kNew.data()),
                              static_cast<std::uint16_t>(kNew.size())),
                  kNew.size());
        EXPECT_EQ(tree_.contents("image.bin"), "old");
    }
    EXPECT_EQ(tree_.snapshot(), before);
}

// A file size limit stands in for a full disk: the write that reaches it comes back short,
// the next fails outright, and the target survives the run that ends there.
TEST_F(DosFilesTest, FullDiskGivesShortWriteAndKeepsTarget) {
    tree_.add("image.bin", "old");
    const auto before = tree_.snapshot();
    {
        const test::FileSizeLimit full_disk(4);
        ASSERT_TRUE(full_disk.in_force());
        files::ImageFiles files(files::ImageFormat::Raw);
        const auto handle = files.create("IMAGE.BIN");
        EXPECT_TRUE(handle);
        if (handle) {
            const std::uint8_t bytes[10] = {};
            EXPECT_EQ(files.write(*handle, bytes, 10), 4);
            EXPECT_EQ(files.write(*handle, bytes, 10), std::nullopt);
        }
    }
    EXPECT_EQ(tree_.snapshot(), before);
}

TEST_F(DosFilesTest, ReplacementKeepsTargetModeAndNewFileTakesUmask) {
    tree_.add("shared.bin", "old");
    ASSERT_EQ(::chmod(tree_.path("shared.bin").c_str(), 0666), 0);
    const mode_t saved_umask = ::umask(027);
    EXPECT_TRUE(save("SHARED.BIN"));
    EXPECT_TRUE(save("FRESH.BIN"));
    ::umask(saved_umask);
    EXPECT_EQ(tree_.mode("shared.bin"), 0666u);
    EXPECT_EQ(tree_.mode("FRESH.BIN"), 0640u);
}

// A chain of relative links, each relative to its own directory: the file at the end is
// replaced, the links stay links, and nothing is left beside any of them.
TEST_F(DosFilesTest, SymbolicLinkTargetIsFollowed) {
    tree_.add("data/real.bin", "old");
    tree_.add("sub/");
    std::filesystem::create_symlink("../data/real.bin", tree_.path("sub/mid.bin"));
    std::filesystem::create_symlink("sub/mid.bin", tree_.path("link.bin"));
    auto expected = tree_.snapshot();
    expected["data/real.bin"] = kNew;
    EXPECT_TRUE(save("LINK.BIN"));
    EXPECT_EQ(tree_.snapshot(), expected);
}

// A link that another process flips between a file the service must not take (a chip's own) and
// a decoy while reads are saved through it: each save goes to the decoy or is refused, and the
// refused file is never replaced, since the file checked is the file replaced.
TEST_F(DosFilesTest, ALinkFlippedToARefusedFileNeverReplacesIt) {
    tree_.add("c.sim", "the chip");
    tree_.add("decoy", "decoy");
    files_.refuse(tree_.path("c.sim"), "is the chip's");
    const test::LinkFlipper flipper(tree_.path("T.BIN"), "c.sim", "decoy");
    const test::QuietStderr quiet;  // a refusal each time the link named the chip's file
    for (int i = 0; i < 400; ++i) {
        save("T.BIN");
        ASSERT_EQ(tree_.contents("c.sim"), "the chip") << "after " << i + 1 << " saves";
    }
}

struct TakenCase {
    const char* what;
    bool existed;  // the target, when its file was made
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.what; }

class NameTakenMeanwhile : public DosFilesTest, public ::testing::WithParamInterface<TakenCase> {};

// The file saved replaces only what was at its name when it was made: another file that took
// the name while the run ran (renamed over the target, or made where there was none) is left as
// it is, the save fails as a write does, and nothing is left beside it.
TEST_P(NameTakenMeanwhile, IsLeftAsItIs) {
    if (GetParam().existed) tree_.add("IMAGE.BIN", "old");
    const auto handle = files_.create("IMAGE.BIN");
    ASSERT_TRUE(handle);
    ASSERT_EQ(write(*handle, kNew), kNew.size());
    tree_.add("other", "another file");
    ASSERT_EQ(::rename(tree_.path("other").c_str(), tree_.path("IMAGE.BIN").c_str()), 0);
    EXPECT_FALSE(files_.close(*handle));
    EXPECT_EQ(tree_.snapshot(),
              (std::map<std::string, std::string>{{"IMAGE.BIN", "another file"}}));
}

INSTANTIATE_TEST_SUITE_P(Targets, NameTakenMeanwhile,
                         ::testing::Values(TakenCase{"an existing file", true},
                                           TakenCase{"a new file", false}),
                         [](const auto& test) { return test.param.existed ? "Existing" : "New"; });

constexpr uid_t kRoot = 0;
constexpr uid_t kOtherUser = 65534;  // nobody

struct StickyCase {
    const char* what;
    mode_t directory_mode;  // of s/, which holds the link
    uid_t directory_owner;
    uid_t link_owner;
    bool through_directory;  // the link is s/d -> ../real, a directory on the way
    bool followed;
};

void PrintTo(const StickyCase& c, std::ostream* os) { *os << c.what; }

class StickyDirectoryLinks : public DosFilesTest,
                             public ::testing::WithParamInterface<StickyCase> {};

// A link in a sticky world-writable directory is followed as the kernel follows it with
// fs.protected_symlinks on (whether or not this machine has it on): by its owner, or where the
// directory's owner owns it too; root included. Another user's link there is refused with the
// reason, and what it names is left as it is.
TEST_P(StickyDirectoryLinks, AreFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != kRoot) GTEST_SKIP() << "only root can give a link to another user";
    const StickyCase& c = GetParam();
    tree_.add("real/victim", "old");
    tree_.add("s/");
    ASSERT_EQ(::chown(tree_.path("s").c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(::chmod(tree_.path("s").c_str(), c.directory_mode), 0);
    const std::string link = c.through_directory ? "s/d" : "s/out";
    const char* target = c.through_directory ? "../real" : "../real/victim";
    ASSERT_EQ(::symlink(target, tree_.path(link).c_str()), 0);
    ASSERT_EQ(::lchown(tree_.path(link).c_str(), c.link_owner, c.link_owner), 0);
    auto expected = tree_.snapshot();
    if (c.followed) expected["real/victim"] = kNew;
    EXPECT_EQ(save(c.through_directory ? "S/D/VICTIM" : "S/OUT"), c.followed);
    EXPECT_EQ(tree_.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, StickyDirectoryLinks,
    ::testing::Values(
        StickyCase{"another user's link in a sticky world-writable directory", 01777, kRoot,
                   kOtherUser, false, false},
        StickyCase{"another user's link to a directory on the way", 01777, kRoot, kOtherUser, true,
                   false},
        StickyCase{"this user's own link there", 01777, kRoot, kRoot, false, true},
        StickyCase{"a link of the directory's owner", 01777, kOtherUser, kOtherUser, false, true},
        StickyCase{"a sticky directory others cannot write", 01755, kRoot, kOtherUser, false, true},
        StickyCase{"a world-writable directory without the sticky bit", 0777, kRoot, kOtherUser,
                   false, true}),
    [](const auto& test) { return test::identifier(test.param.what); });

// A FIFO would block an open for reading, and replacing one (or a device) with a regular
// file would break whatever uses it.
TEST_F(DosFilesTest, FifoIsNeitherOpenedNorReplaced) {
    ASSERT_EQ(::mkfifo(tree_.path("pipe").c_str(), 0666), 0);
    EXPECT_EQ(files_.open("PIPE"), std::nullopt);
    EXPECT_EQ(files_.create("PIPE"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::lstat(tree_.path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DosFilesTest, WriteOnlyFileDoesNotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    tree_.add("secret.bin", "old");
    ASSERT_EQ(::chmod(tree_.path("secret.bin").c_str(), 0200), 0);
    EXPECT_EQ(files_.open("SECRET.BIN"), std::nullopt);
}

}  // namespace
}  // namespace kelpor::host

// The image formats over the file service: which files are taken for Intel HEX, the image a
// read gives (FFh in the gaps, a record past the count asked for refused at its line), a read
// that a signal ends, and HEX written at close, atomically.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "files/image_files.h"
#include "hex_text.h"
#include "ihex/ihex.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using files::ImageFiles;
using files::ImageFormat;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 01h at 0, 5Ah at 7FEh and 7FFh, A5h at 800h and 801h.
const std::string kHex = ":0100000001FE\n:0407FE005A5AA5A5F9\n:00000001FF\n";

class DosFilesIhexTest : public ::testing::Test {
  protected:
    // What the program's load gets: open, one read of `count`, close; nullopt when a step fails.
    std::optional<Bytes> load(files::ImageFiles& files, const std::string& name,
                              std::uint16_t count) {
        const auto handle = files.open(tree.path(name).c_str());
        if (!handle) return std::nullopt;
        Bytes buffer(count, 0xEE);
        const auto done = files.read(*handle, buffer.data(), count);
        EXPECT_TRUE(files.close(*handle));
        if (!done) return std::nullopt;
        buffer.resize(*done);
        return buffer;
    }
    std::optional<Bytes> load(files::ImageFormat format, const std::string& contents) {
        tree.add("IMAGE", contents);
        files::ImageFiles files(format);
        return load(files, "IMAGE", 8192);
    }

    TempDir tree;
};

Bytes hex_image(std::size_t size) {
    Bytes bytes(size, 0xFF);
    bytes[0] = 0x01;
    const std::uint8_t high[] = {0x5A, 0x5A, 0xA5, 0xA5};
    for (std::size_t i = 0; i < 4 && 0x7FE + i < size; ++i) bytes[0x7FE + i] = high[i];
    return bytes;
}

struct DetectCase {
    const char* what;
    std::string contents;
    bool intel_hex;  // taken for Intel HEX when nothing is said
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.what; }

const DetectCase kDetectCases[] = {
    {"a record", kHex, true},
    {"a record in lower case", ":0100000001fe\n:00000001ff\n", true},
    {"a broken record still begins like one", ":1G\n", true},
    {"a colon alone", ":\n:00000001FF\n", false},
    {"a colon and no digit", ":G0100000001FE\n", false},
    {"a blank first", " :0100000001FE\n:00000001FF\n", false},
    {"a single colon", ":", false},
    {"raw bytes", std::string("\x02\x00\x06\x3A\x31", 5), false},
};

class DetectTest : public DosFilesIhexTest, public ::testing::WithParamInterface<DetectCase> {};

// Detected: the decoded image, or a failed read. Raw: the bytes. --ihex: decoded or refused.
TEST_P(DetectTest, ContentDecidesUnlessTold) {
    const DetectCase& c = GetParam();
    const auto decoded = ihex::decode(c.contents);
    std::optional<Bytes> as_hex;
    if (const auto* image = std::get_if<ihex::Image>(&decoded)) {
        as_hex = Bytes(image->end(), 0xFF);
        image->copy_to(*as_hex);
    }
    EXPECT_EQ(load(files::ImageFormat::Raw, c.contents), bytes_of(c.contents));
    EXPECT_EQ(load(files::ImageFormat::IntelHex, c.contents), as_hex);
    EXPECT_EQ(load(files::ImageFormat::Detect, c.contents),
              c.intel_hex ? as_hex : bytes_of(c.contents));
}

INSTANTIATE_TEST_SUITE_P(Contents, DetectTest, ::testing::ValuesIn(kDetectCases));

// The raw images in the tree stay raw: the example and the fuzzer's image files (after their
// selector byte).
TEST_F(DosFilesIhexTest, ImagesInTheTreeAreRaw) {
    std::vector<std::filesystem::path> images{KELPOR_SOURCE_DIR "/examples/blink.bin"};
    for (const auto& entry :
         std::filesystem::directory_iterator(KELPOR_SOURCE_DIR "/fuzz/corpus/fuzz_image_file"))
        images.push_back(entry.path());
    for (const auto& path : images) {
        Bytes bytes = read_bytes(path);
        if (path.parent_path().filename() == "fuzz_image_file" && !bytes.empty())
            bytes.erase(bytes.begin());
        write_bytes(tree.path("IMAGE"), bytes);
        files::ImageFiles files;
        bytes.resize(std::min<std::size_t>(bytes.size(), 8192));
        EXPECT_EQ(load(files, "IMAGE", 8192), bytes) << path;
    }
}

// The image ends at the highest address given, which must be below the count.
TEST_F(DosFilesIhexTest, ImageFitsTheCountAndIsReadOnce) {
    tree.add("IMAGE.HEX", kHex);
    files::ImageFiles files;
    EXPECT_EQ(load(files, "IMAGE.HEX", 8192), hex_image(0x802));
    EXPECT_EQ(load(files, "IMAGE.HEX", 0x802), hex_image(0x802));
    EXPECT_EQ(load(files, "IMAGE.HEX", 0x801), std::nullopt);
    EXPECT_EQ(load(files, "IMAGE.HEX", 1), std::nullopt);

    const auto handle = files.open(tree.path("IMAGE.HEX").c_str());
    ASSERT_TRUE(handle);
    Bytes buffer(8192);
    EXPECT_EQ(files.read(*handle, buffer.data(), 8192), 0x802);
    EXPECT_EQ(files.read(*handle, buffer.data(), 8192), 0);
    EXPECT_TRUE(files.close(*handle));
}

TEST_F(DosFilesIhexTest, NoDataReadsAsEmptyAndAFaultFailsTheRead) {
    EXPECT_EQ(load(files::ImageFormat::Detect, ":00000001FF\n"), Bytes{});
    EXPECT_EQ(load(files::ImageFormat::Detect, ":0100000001FF\n:00000001FF\n"), std::nullopt);
}

struct BeyondCase {
    const char* what;
    std::string contents;
    std::optional<Bytes> image;  // what a read of 2048 bytes gives
    std::string err;             // after "kelpor: IMAGE"
};

void PrintTo(const BeyondCase& c, std::ostream* os) { *os << c.what; }

Bytes filled(std::size_t size, std::size_t at, std::uint8_t value) {
    Bytes bytes(size, 0xFF);
    bytes[at] = value;
    return bytes;
}

const BeyondCase kBeyondCases[] = {
    {"a record past the end", ":0100000001FE\n:01080000AA4D\n:0108000055A2\n:00000001FF\n",
     std::nullopt, ":2: 1 byte, at 0800h, is past the end of the 2048-byte memory\n"},
    {"two values for one address within it",
     ":0100000001FE\n:0107FF00AA4F\n:0107FF0055A4\n:00000001FF\n", std::nullopt,
     ":3: address 07FFh is given 55h here and AAh on line 2\n"},
    {"a record across the end", ":0407FE005A5AA5A5F9\n:00000001FF\n", std::nullopt,
     ":1: 2 bytes, from 0800h on, are past the end of the 2048-byte memory\n"},
    {"a record far past the end", ":01100000AA45\n:00000001FF\n", std::nullopt,
     ":1: 1 byte, at 1000h, is past the end of the 2048-byte memory\n"},
    {"a fault after a record past the end", ":01100000AA45\n:0100000001FF\n:00000001FF\n",
     std::nullopt, ":1: 1 byte, at 1000h, is past the end of the 2048-byte memory\n"},
    {"a fault before a record past the end", ":0100000001FF\n:01100000AA45\n:00000001FF\n",
     std::nullopt, ":1: checksum is FEh, the record says FFh\n"},
    {"up to the memory's last byte", ":0107FF005A9F\n:00000001FF\n", filled(2048, 0x7FF, 0x5A), ""},
    {"no data", ":00000001FF\n", Bytes{}, ": no data records\n"},
};

class BeyondTest : public DosFilesIhexTest, public ::testing::WithParamInterface<BeyondCase> {};

// A record past the memory's end fails the read at its line, unless a fault comes first.
TEST_P(BeyondTest, ARecordPastTheMemoryFailsTheRead) {
    const BeyondCase& c = GetParam();
    tree.add("IMAGE", c.contents);
    files::ImageFiles files;
    ::testing::internal::CaptureStderr();
    const auto image = load(files, "IMAGE", 2048);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.err.empty() ? "" : "kelpor: " + tree.path("IMAGE") + c.err);
    EXPECT_EQ(image, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, BeyondTest, ::testing::ValuesIn(kBeyondCases));

// The service asks between the pieces it reads whether the run is to end; once told so, the
// read fails at once and says nothing, though the file would be refused at its last line.
int g_asked = 0;
bool interrupted_after_the_first_piece() { return ++g_asked > 1; }

TEST_F(DosFilesIhexTest, InterruptedReadFailsBeforeTheEnd) {
    std::string text = test::counting_hex(20000, test::Order::Descending, 8192);
    const auto end_line = std::count(text.begin(), text.end(), '\n');
    tree.add("IMAGE", text.substr(0, text.size() - 3) + "FE\n");  // the end record's checksum
    const std::string refusal = "kelpor: " + tree.path("IMAGE") + ":" + std::to_string(end_line) +
                                ": checksum is FFh, the record says FEh\n";
    for (const bool interrupted : {false, true}) {
        g_asked = 0;
        files::ImageFiles files(
            files::ImageFormat::Detect,
            interrupted ? interrupted_after_the_first_piece : [] { return false; });
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load(files, "IMAGE", 8192), std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), interrupted ? "" : refusal);
        EXPECT_EQ(g_asked, interrupted ? 2 : 0);
    }
}

// Written in pieces, encoded whole at close; raw unless told.
TEST_F(DosFilesIhexTest, CreatedFileIsHexOnlyWhenTold) {
    const Bytes first(20, 0x11), second(12, 0x22);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    for (const files::ImageFormat format :
         {files::ImageFormat::IntelHex, files::ImageFormat::Detect, files::ImageFormat::Raw}) {
        files::ImageFiles files(format);
        const auto handle = files.create(tree.path("BACK.HEX").c_str());
        ASSERT_TRUE(handle);
        EXPECT_EQ(files.write(*handle, first.data(), 20), 20);
        EXPECT_EQ(files.write(*handle, second.data(), 12), 12);
        EXPECT_TRUE(files.close(*handle));
        EXPECT_EQ(tree.contents("BACK.HEX"), format == files::ImageFormat::IntelHex
                                                 ? ihex::encode(both)
                                                 : std::string(both.begin(), both.end()));
    }
}

// A file size limit stands in for a full disk: the HEX that does not fit fails the close, and
// the old file stays.
TEST_F(DosFilesIhexTest, FullDiskFailsTheCloseAndKeepsTarget) {
    tree.add("BACK.HEX", "old");
    const auto before = tree.snapshot();
    {
        const FileSizeLimit full_disk(100);
        ASSERT_TRUE(full_disk.in_force());
        files::ImageFiles files(files::ImageFormat::IntelHex);
        const auto handle = files.create(tree.path("BACK.HEX").c_str());
        EXPECT_TRUE(handle);
        if (handle) {
            const Bytes image(2048, 0xFF);
            EXPECT_EQ(files.write(*handle, image.data(), 2048), 2048);
            EXPECT_FALSE(files.close(*handle));
        }
    }
    EXPECT_EQ(tree.snapshot(), before);
}

}  // namespace
}  // namespace kelpor::test

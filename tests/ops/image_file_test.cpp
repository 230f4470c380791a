// Loading and saving the image, file errors, and the CRC line.
#include "ops/image_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_text.h"
#include "ops/crc16.h"
#include "program_exit.h"
#include "run/messages.h"
#include "test_platform.h"

namespace kelpor {
namespace {

using test::pattern;

class ImageFile : public ::testing::Test {
  protected:
    ImageFile() { std::copy_n("IMG.BIN", 8, run.state.file_name.begin()); }
    std::optional<int> call(void (*routine)(kelpor::Run&)) {
        return test::exit_code_of([&] { routine(run); });
    }
    test::TestPlatform platform;
    kelpor::Run run{platform, kelpor::kCalTarget};
};

TEST_F(ImageFile, LoadsAtMostTheMemorysSize) {
    for (std::uint16_t image_size : {std::uint16_t{8192}, std::uint16_t{2048}}) {
        for (std::size_t file_size : {1u, 300u, 2048u, 8192u, 10000u}) {
            run.state.image_buffer.fill(0xEE);
            run.state.image_size = image_size;
            platform.files["IMG.BIN"] = pattern(file_size);
            ASSERT_EQ(call(ops::load_image_file), std::nullopt);
            const std::size_t expected = std::min<std::size_t>(file_size, image_size);
            EXPECT_EQ(run.state.byte_count, expected) << image_size << "/" << file_size;
            const auto bytes = pattern(expected);
            const auto buffer = run.state.image_buffer.begin();
            EXPECT_EQ(std::vector(buffer, buffer + static_cast<long>(expected)), bytes);
            if (expected < 8192) {
                EXPECT_EQ(run.state.image_buffer[expected], 0xEE) << "nothing beyond the file";
            }
        }
    }
    EXPECT_EQ(platform.console, "") << "loading prints nothing";
}

// A read's file, created and written.
void save(kelpor::Run& run) {
    ops::create_image_file(run);
    ops::write_image_file(run);
}

struct Failure {
    const char* what;
    void (*arrange)(test::TestPlatform&);
    void (*routine)(kelpor::Run&);
    std::string_view message;
    int code;
};

TEST_F(ImageFile, EveryFileFailureHasItsMessageAndCode) {
    const Failure kFailures[] = {
        {"missing", [](test::TestPlatform& p) { p.files.erase("IMG.BIN"); }, ops::load_image_file,
         msg_io_error_1, 1},
        {"open", [](test::TestPlatform& p) { p.faults.open = true; }, ops::load_image_file,
         msg_io_error_1, 1},
        {"read", [](test::TestPlatform& p) { p.faults.read = true; }, ops::load_image_file,
         msg_io_error_2, 2},
        {"empty", [](test::TestPlatform& p) { p.files["IMG.BIN"].clear(); }, ops::load_image_file,
         msg_io_error_2, 2},
        {"create", [](test::TestPlatform& p) { p.faults.create = true; }, ops::create_image_file,
         msg_io_error_3, 3},
        {"write", [](test::TestPlatform& p) { p.faults.write = true; }, save, msg_io_error_4, 4},
        {"short write", [](test::TestPlatform& p) { p.faults.short_write = 100; }, save,
         msg_io_error_4, 4},
        {"close", [](test::TestPlatform& p) { p.faults.close = true; }, save, msg_io_error_4, 4},
    };
    for (const Failure& f : kFailures) {
        test::TestPlatform p;
        kelpor::Run r{p, kelpor::kCalTarget};
        std::copy_n("IMG.BIN", 8, r.state.file_name.begin());
        r.state.image_size = 2048;
        p.files["IMG.BIN"] = pattern(500);
        f.arrange(p);
        const auto before = p.files;
        EXPECT_EQ(test::exit_code_of([&] { f.routine(r); }), f.code) << f.what;
        EXPECT_EQ(p.console, f.message) << f.what;
        EXPECT_EQ(p.files, before) << f.what << ": no file lost a byte";
        EXPECT_TRUE(p.port_log.empty()) << f.what << ": the port was never driven";
    }
}

TEST_F(ImageFile, SaveWritesExactlyTheMemorysSize) {
    platform.files["IMG.BIN"] = pattern(9000);
    run.state.image_size = 2048;
    const auto image = pattern(2048);
    std::copy(image.begin(), image.end(), run.state.image_buffer.begin());
    ASSERT_EQ(call(save), std::nullopt);
    EXPECT_EQ(platform.files["IMG.BIN"], image);
    EXPECT_EQ(platform.console, "");
}

// An error while the chip is in programming mode lets the target go before the run ends.
TEST_F(ImageFile, ErrorInProgrammingModeReleasesThePort) {
    run.state.port_shadow = 0x30;
    run.state.delay_count = 1;
    platform.faults.create = true;
    EXPECT_EQ(call(save), 3);
    EXPECT_EQ(platform.data_writes(), std::vector<std::uint8_t>{0x00});
}

struct Crc {
    std::vector<std::uint8_t> bytes;
    std::string shown;
};

TEST_F(ImageFile, CrcLineShowsCrc16ArcLowByteFirst) {
    const std::string digits = "123456789";
    const Crc kCrcs[] = {
        {{digits.begin(), digits.end()}, "3DBB"},
        {std::vector<std::uint8_t>(8192, 0xFF), "0050"},
        {std::vector<std::uint8_t>(2048, 0xFF), "41A0"},
        {{0x00}, "0000"},
    };
    for (const Crc& c : kCrcs) {
        platform.console.clear();
        run.state.image_buffer.fill(0xEE);  // bytes beyond byte_count must not count
        std::copy(c.bytes.begin(), c.bytes.end(), run.state.image_buffer.begin());
        run.state.byte_count = static_cast<std::uint16_t>(c.bytes.size());
        ops::report_crc16(run);
        EXPECT_EQ(platform.console, std::string(msg_crc_label) + c.shown + "\r\n");
    }
}

}  // namespace
}  // namespace kelpor

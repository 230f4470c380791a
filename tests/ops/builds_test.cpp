// Both builds through the whole program, where the calibration target matters (the delays of
// every transfer, and the read-back of a byte while the chip writes it): each programs, compares
// and reads back either memory. The real executables keep runs of their own
// (tests/e2e/sim_binary_test.cpp, tests/e2e/parts_binary_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "console_text.h"
#include "images.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace kelpor {
namespace {

using ::testing::EndsWith;

struct Build {
    const char* name;
    std::uint16_t cal_target;
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

const Build kBuilds[] = {{"Kelpor", kCalTarget}, {"KelporSlow", kSlowCalTarget}};

class Builds : public ::testing::TestWithParam<Build> {};

TEST_P(Builds, ProgramCompareAndReadBack) {
    sim::ChipConfig config = test::bench_config();
    config.write_us = 50;
    test::ChipBench bench(config);
    const auto image = test::pattern(300);
    bench.platform.files["IMG.BIN"] = image;
    const auto run = [&](const std::string& command) {
        bench.platform.console.clear();
        return bench.run(command, GetParam().cal_target).exit_code;
    };
    for (const char mem : {'F', 'E'}) {
        const std::string m(1, mem);
        SCOPED_TRACE(m);
        EXPECT_EQ(run(" /P" + m + "1 img.bin"), 0) << bench.platform.console;
        EXPECT_THAT(bench.platform.console,
                    EndsWith("-\r#\r" + std::string(msg_programming_ok) + test::crc_line(image)));
        EXPECT_EQ(run(" /C" + m + "1 img.bin"), 0);
        EXPECT_THAT(bench.platform.console,
                    EndsWith("-\r*" + std::string(msg_compare_ok) + test::crc_line(image)));
    }
    for (const auto& [mem, size] : {std::pair{'F', 8192u}, std::pair{'E', 2048u}}) {
        SCOPED_TRACE(mem);
        EXPECT_EQ(run(std::string(" /R") + mem + "1 back.bin"), 0);
        auto expected = image;
        expected.resize(size, 0xFF);
        EXPECT_EQ(bench.platform.files["BACK.BIN"], expected);
        EXPECT_THAT(bench.platform.console,
                    EndsWith(std::string(msg_operation_completed) + test::crc_line(expected)));
    }
    const auto& data = bench.settled_memory().data;
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 300), image);
}

std::string name_of(const ::testing::TestParamInfo<Build>& build) { return build.param.name; }

INSTANTIATE_TEST_SUITE_P(Calibration, Builds, ::testing::ValuesIn(kBuilds), name_of);

}  // namespace
}  // namespace kelpor

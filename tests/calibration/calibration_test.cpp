// The calibration search against a scripted timer: undisturbed, with disturbed intervals taken
// again, and with a run that ends inside an interval.
#include "calibration/calibration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "program_exit.h"
#include "run/messages.h"
#include "test_platform.h"

namespace kelpor {
namespace {

// Small, so that the long candidates of a search cost little time.
constexpr std::uint16_t kTarget = 16;

// Most tests below build a platform and a run of their own for each case, so that request counts,
// notes and pending events start afresh; the members here serve the tests that need only one run
// or that reset it by hand.
class Calibration : public ::testing::Test {
  protected:
    Calibration() {
        run.state.data_port = 0x378;
        run.state.status_port = 0x379;
    }
    // Runs calibrate_delay; the exit code if it ended the run.
    std::optional<int> calibrate() {
        return test::exit_code_of([&] { calibration::calibrate_delay(run); });
    }
    // Each interval counts what `count_for` says for the candidate being measured.
    void script(const std::function<int(std::uint16_t)>& count_for) {
        // The count is chosen when an interval starts, from the delay_count the search has set by
        // then, so candidates lists the measurements in the order they were taken, repeats
        // included.
        platform.next_interval = [this, count_for] {
            candidates.push_back(run.state.delay_count);
            return std::optional<int>(count_for(run.state.delay_count));
        };
    }
    // Must stay declared before run, which is built from it: members are initialized in the order
    // of their declaration.
    test::TestPlatform platform;
    kelpor::Run run{platform, kTarget};
    std::vector<std::uint16_t> candidates;
};

// One scripted search: the timer's answers, then the exact sequence of candidates they must lead
// to and the delay_count left at the end.
struct Search {
    const char* name;
    std::function<int(std::uint16_t)> count_for;
    std::vector<std::uint16_t> candidates;
    std::uint16_t result;
};

// A count above the target sends the search to a larger candidate, one below it to a smaller. With
// limit 100, candidate 100 counts 17 and 101 counts 15, so the search closes in on the step
// between them.
int above_up_to(std::uint16_t candidate, std::uint16_t limit) {
    return candidate <= limit ? kTarget + 1 : kTarget - 1;
}

TEST_F(Calibration, SearchesForTheCountThatFillsTheInterval) {
    // The step is halved before each move: from 16384 it goes by 8192, then 4096, down to 1 for
    // the fifteenth candidate. The sixteenth round measures that one again, and a count still
    // above the target adds one: 99 ends as 100, while 101, already below, stays 101. An exact
    // count ends the search at once and keeps its candidate.
    const Search kSearches[] = {
        {"every count above",
         [](std::uint16_t) { return kTarget + 500; },
         {16384, 24576, 28672, 30720, 31744, 32256, 32512, 32640, 32704, 32736, 32752, 32760, 32764,
          32766, 32767, 32767},
         32768},
        {"every count below",
         [](std::uint16_t) { return 1; },
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1, 1},
         1},
        {"above up to 100",
         [](std::uint16_t c) { return above_up_to(c, 100); },
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 96, 112, 104, 100, 102, 101, 101},
         101},
        {"above up to 99",
         [](std::uint16_t c) { return above_up_to(c, 99); },
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 96, 112, 104, 100, 98, 99, 99},
         100},
        {"exact at 100",
         [](std::uint16_t c) { return c == 100 ? kTarget : above_up_to(c, 99); },
         {16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 96, 112, 104, 100},
         100},
        {"exact at once", [](std::uint16_t) { return kTarget; }, {16384}, 16384},
    };
    for (const Search& s : kSearches) {
        candidates.clear();
        // A search uses up its step and rounds and moves delay_count, so all three are put back
        // before the same run is searched again.
        run.state.delay_count = 0x4000;
        run.state.cal_step = 0x4000;
        run.state.cal_rounds = 16;
        script(s.count_for);
        EXPECT_EQ(calibrate(), std::nullopt) << s.name;
        EXPECT_EQ(candidates, s.candidates) << s.name;
        EXPECT_EQ(run.state.delay_count, s.result) << s.name;
    }
    // The platform is shared by all the searches, so this covers the port writes of every one of
    // them.
    for (std::uint8_t w : platform.data_writes()) ASSERT_EQ(w, 0x00) << "all lines stay low";
    EXPECT_TRUE(platform.notes.empty());
}

// A disturbed interval ended late and counted too many: counted, it would send the search
// elsewhere.
constexpr int kDisturbedCount = 3 * kTarget;

// "above up to 100": 16 measurements, result 101.
int searched_count(std::uint16_t candidate) { return above_up_to(candidate, 100); }
const std::vector<std::uint16_t> kUndisturbedCandidates = {
    16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 96, 112, 104, 100, 102, 101, 101};

TEST_F(Calibration, DisturbedMeasurementIsTakenAgain) {
    std::set<int> every_repeat_of_the_first;  // the last try of 16384 counts
    for (int request = 1; request <= calibration::kDisturbedRepeats; ++request)
        every_repeat_of_the_first.insert(request);
    // The numbers are timer requests counted from 1, repeats included. With {5, 6, 7} the fifth
    // candidate, 1024, is disturbed three times and counts on request 8; with {2, 9, 17} the last
    // disturbance falls on the fifteenth candidate, because two repeats came before it; {16} hits
    // the final round.
    const std::set<int> kDisturbed[] = {
        {1}, {5, 6, 7}, {2, 9, 17}, {16}, every_repeat_of_the_first};
    for (const std::set<int>& disturbed : kDisturbed) {
        const std::string name = "disturbed " + ::testing::PrintToString(disturbed);
        test::TestPlatform p;
        kelpor::Run r{p, kTarget};
        std::vector<std::uint16_t> measured;
        p.disturbed_requests = disturbed;
        p.next_interval = [&] {
            measured.push_back(r.state.delay_count);
            // event_requests already includes the request being measured, so this picks the same
            // intervals that disturbed_requests marks for the platform. The two must agree, or a
            // wrong count would go unmarked.
            return std::optional<int>(disturbed.contains(p.event_requests)
                                          ? kDisturbedCount
                                          : searched_count(r.state.delay_count));
        };
        EXPECT_EQ(test::exit_code_of([&] { calibration::calibrate_delay(r); }), std::nullopt)
            << name;
        // A disturbed interval costs one extra measurement and uses up none of the 16 rounds: {2,
        // 9, 17} gives 19.
        ASSERT_EQ(measured.size(), kUndisturbedCandidates.size() + disturbed.size()) << name;
        std::vector<std::uint16_t> counted;
        for (std::size_t i = 0; i < measured.size(); ++i) {
            if (!disturbed.contains(static_cast<int>(i) + 1)) {
                counted.push_back(measured[i]);
                continue;
            }
            // Stops before the next line reads past the end, should the last measurement be a
            // disturbed one.
            ASSERT_LT(i + 1, measured.size()) << name;
            EXPECT_EQ(measured[i + 1], measured[i]) << name << ": the same candidate again";
        }
        EXPECT_EQ(counted, kUndisturbedCandidates) << name;
        EXPECT_EQ(r.state.delay_count, 101) << name;
        EXPECT_TRUE(p.notes.empty()) << name;
    }
}

// Where every try of a candidate is disturbed, its smallest count goes on into the search.
TEST_F(Calibration, MeasurementDisturbedOnEveryTryIsKeptWithANote) {
    // The first try and all its repeats, so no undisturbed count of the first candidate is ever
    // offered.
    constexpr int kTries = calibration::kDisturbedRepeats + 1;
    struct Case {
        const char* name;
        int smallest;
        std::uint16_t next_candidate;
    };
    // The first move from 16384 is 8192 either way. The case below the target is the telling one:
    // the other tries count 48, so using any of them instead of the smallest would lead up to
    // 24576.
    const Case kCases[] = {{"smallest below the target", kTarget - 1, 8192},
                           {"smallest above the target", kTarget + 1, 24576}};
    for (const Case& c : kCases) {
        test::TestPlatform p;
        kelpor::Run r{p, kTarget};
        std::vector<std::uint16_t> measured;
        for (int request = 1; request <= kTries; ++request) p.disturbed_requests.insert(request);
        // The smallest count comes on the third try, so keeping simply the first would not pass.
        // The request after the tries counts exactly the target, which ends the search on the
        // candidate under test.
        p.next_interval = [&] {
            measured.push_back(r.state.delay_count);
            if (p.event_requests > kTries) return std::optional<int>(kTarget);
            return std::optional<int>(p.event_requests == 3 ? c.smallest : kDisturbedCount);
        };
        EXPECT_EQ(test::exit_code_of([&] { calibration::calibrate_delay(r); }), std::nullopt)
            << c.name;
        ASSERT_EQ(measured.size(), static_cast<std::size_t>(kTries) + 1) << c.name;
        EXPECT_EQ(std::vector<std::uint16_t>(measured.begin(), measured.begin() + kTries),
                  std::vector<std::uint16_t>(kTries, 16384))
            << c.name;
        EXPECT_EQ(r.state.delay_count, c.next_candidate) << c.name << ": counted exactly next";
        ASSERT_EQ(p.notes.size(), 1u) << c.name;
        EXPECT_THAT(p.notes[0], ::testing::HasSubstr("1 of its measurements was disturbed"))
            << c.name;
    }
}

// Whatever ends the run inside an interval, the interval ends with it: nothing is left that
// would set timer_flag in a record that is gone.
TEST_F(Calibration, RunEndedInsideAnIntervalCancelsIt) {
    struct Case {
        const char* name = nullptr;
        // The number of port writes after which the interval ends; without a value it never does.
        std::optional<int> interval_writes;
        bool port_fails = false;
        int code = 0;
    };
    const Case kCases[] = {{"a port write that throws", 100, true, 130},
                           {"an interval that never ends", std::nullopt, false, 9}};
    for (const Case& c : kCases) {
        test::TestPlatform p;
        kelpor::Run r{p, kTarget};
        p.interval_writes = c.interval_writes;
        p.log_ports = false;
        r.state.delay_count = 1;  // a short way to the bound of an interval that never ends
        int writes = 0;
        if (c.port_fails)
            p.data_sink = [&](std::uint8_t) {
                // The third of the 100 writes throws, well inside the first interval, while its
                // event is still pending.
                if (++writes == 3) throw ProgramExit{static_cast<std::uint8_t>(c.code)};
            };
        EXPECT_EQ(test::exit_code_of([&] { calibration::calibrate_delay(r); }), c.code) << c.name;
        EXPECT_EQ(p.event_requests, 1) << c.name;
        EXPECT_FALSE(p.event_pending()) << c.name;
    }
}

TEST_F(Calibration, RefusedTimerEndsTheRunAtAnyRequest) {
    // Each granted interval lasts five writes of 00h, so a refusal at request 3 leaves ten of them
    // and one at request 1 leaves none: nothing is written once the timer has refused.
    for (int refused_at : {1, 3}) {
        test::TestPlatform p;
        kelpor::Run r{p, kTarget};
        p.refuse_request = refused_at;
        p.interval_writes = 5;
        EXPECT_EQ(test::exit_code_of([&] { calibration::calibrate_delay(r); }), 9);
        EXPECT_EQ(p.console, msg_timer_not_supported);
        EXPECT_EQ(p.data_writes(),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(5 * (refused_at - 1)), 0x00));
    }
}

// The wait for the interval's end is bounded, and reaching the bound ends the run with the same
// exit code and message as a refusal.
TEST_F(Calibration, IntervalThatNeverEndsIsARefusedTimer) {
    platform.interval_writes = std::nullopt;
    EXPECT_EQ(calibrate(), 9);
    EXPECT_EQ(platform.console, msg_timer_not_supported);
}

TEST_F(Calibration, CountSaturatesInsteadOfWrapping) {
    run.state.delay_count = 1;
    // More than 16 bits can count: wrapped, 70000 would read as 4464, a plausible count that would
    // mislead the search.
    platform.interval_writes = 70000;
    platform.log_ports = false;
    // The counting function is called directly here, without calibrate_delay, so the test has to
    // start the interval itself first.
    ASSERT_TRUE(platform.request_event_wait(10000, run.state.timer_flag));
    EXPECT_EQ(calibration::count_delays_in_interval(run), 65535);
}

}  // namespace
}  // namespace kelpor

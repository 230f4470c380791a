// The real executable whose console or standard error nobody reads: a console whose reader
// goes away loses the text and the run goes on to its end, the target released; a stderr left
// full holds a note, and a signal still ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "fake_ppdev.h"
#include "host_faults.h"
#include "images.h"
#include "launcher.h"
#include "process.h"
#include "run/messages.h"
#include "state_layout.h"

namespace kelpor {
namespace {

using test::HostFaults;
using test::kStateCodeAt;

// A console piped into `head -c 100`: the writes after the reader left lose their text and
// the operation runs to its end, its chip state kept (the chip at 24 MHz, where the calibrated
// delays hold under any load).
TEST_F(HostFaults, ClosedConsoleDoesNotStopTheRun) {
    const auto image = test::pattern(8192);
    test::write_bytes(dir.path("big.bin"), image);
    test::StartedProcess run =
        in_dir().start("--lpt1=sim:c.sim,write-us=20,xtal=24MHz /PF1 big.bin");
    ASSERT_TRUE(run.wait_for_output(std::string(msg_banner).substr(0, 100)));
    run.close_output();
    const auto result = run.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(code_of("c.sim"), image) << "every byte programmed and kept";
}

// The same through a real printer port (the ppdev stand-in): the target ends released.
using ClosedConsoleOnPpdev = test::FakePpdev;

TEST_F(ClosedConsoleOnPpdev, ProgrammingEndsWithTheLinesLow) {
    const auto image = test::pattern(4096);
    put("BIG.BIN", image);
    test::StartedProcess run = on_port().start("/PF1 BIG.BIN");
    ASSERT_TRUE(run.wait_for_output(std::string(msg_banner).substr(0, 100)));
    run.close_output();
    const auto result = run.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(port_record(), "data=00 released=1\n");
    const std::string state = chip_state();
    ASSERT_EQ(state.size(), test::kStateFileSize);
    EXPECT_EQ(state.substr(kStateCodeAt, image.size()), std::string(image.begin(), image.end()));
}

// A stderr nobody reads (a pipe left full) holds the run in a note; a signal still ends it, and
// the words that would wait for that reader are dropped.
TEST_F(HostFaults, SignalEndsAWaitOnAFullStderr) {
    int err_pipe[2];
    ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(err_pipe[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(err_pipe[1], F_SETFL, 0), 0);
    test::write_bytes(dir.path("big.bin"), test::pattern(2100));
    test::Launcher kelpor = in_dir();
    kelpor.setup.stderr_fd = err_pipe[1];
    test::StartedProcess run = kelpor.start("--lpt1=sim /PE1 big.bin");
    ::close(err_pipe[1]);
    ASSERT_TRUE(run.wait_until_blocked(SIGINT, SYS_write, STDERR_FILENO))
        << "in the note on the image cut at the end of the memory, before the chip is driven";
    ::kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.ended_within(std::chrono::seconds(30))) << "still writing its note";
    EXPECT_EQ(run.wait().exit_code, 128 + SIGINT);
    ::close(err_pipe[0]);
}

}  // namespace
}  // namespace kelpor

/*
 * Works out what each kind of bench test needs, then starts uno_bench as a child process and
 * steers it with signals. The fixtures and the UnoBench constructor consult the same cached
 * reasons, where an empty string means that the bench can run. The constructor returns once the
 * bench has named its port, or records a failure and leaves process_ empty, which turns the later
 * signal methods into no-ops. The two parsers read what a bench leaves behind, its standard error
 * and its VCD trace, so they belong after stop().
 */
#include "uno_bench_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kelpor::test {
namespace {

// Callers look at `missing` first; `elf` is of use only while that is empty.
struct Sketch {
    std::string elf;
    std::string missing;
};

// prepare-sketch.sh's ELF, or its one line on what is missing.
Sketch prepare_sketch() {
    if (std::string(KELPOR_UNO_BENCH).empty())
        return {"",
                "no libsimavr-dev when the tests were configured (scripts/install-deps "
                "--tests installs it; then configure again)"};
    const auto prepared = run_process(
        "/usr/bin/env",
        {"bash", KELPOR_SOURCE_DIR "/tests/arduino/prepare-sketch.sh", KELPOR_SKETCH_DIR});
    // Exit code 2 is the script's way to say that something is missing, which may skip a test;
    // another nonzero code is recorded as a failure below.
    if (prepared.exit_code == 2) return {"", prepared.err.substr(0, prepared.err.find('\n'))};
    EXPECT_EQ(prepared.exit_code, 0) << "prepare-sketch.sh failed:\n" << prepared.err;
    std::istringstream paths(prepared.out);
    std::string elf;
    std::getline(paths, elf);
    return {elf, ""};
}

// The local static runs the script on the first call only; later calls share its result.
const Sketch& sketch() {
    static const Sketch made = prepare_sketch();
    return made;
}

// A test that cannot run for `missing` (empty: it can) is skipped, or failed where it must run.
void skip_or_fail(const std::string& missing) {
    // FAIL and GTEST_SKIP return from this function alone, but called from SetUp() either one
    // keeps the test body from running.
    if (missing.empty()) return;
    if (std::getenv("KELPOR_ARDUINO_REQUIRED")) FAIL() << missing;
    GTEST_SKIP() << "arduino test: cannot run, " << missing;
}

std::string firmware_missing() {
    if (std::string(KELPOR_UNO_BENCH).empty())
        return "no libsimavr-dev when the tests were configured (scripts/install-deps --tests "
               "installs it; then configure again)";
    if (std::string(KELPOR_FIRMWARE_ELF).empty())
        return "KELPOR's firmware was not built: no avr-gcc or avr-libc when the tests were "
               "configured (scripts/install-deps --tests installs gcc-avr and avr-libc; then "
               "configure again)";
    return "";
}

std::string upload_missing() {
    // An upload test needs all that a firmware test does, so those reasons come first, and the
    // first thing lacking is the one reported.
    if (const std::string& missing = firmware_bench_missing(); !missing.empty()) return missing;
    if (std::string(KELPOR_FIRMWARE_HEX).empty())
        return "KELPOR's firmware has no Intel HEX file in the build";
    if (!std::filesystem::exists(kOptiboot))
        return std::string("no Uno bootloader ") + kOptiboot +
               " (scripts/install-deps --tests installs arduino-core-avr)";
    if (avrdude_path().empty())
        return "no avrdude on PATH (scripts/install-deps --tests installs it)";
    return "";
}

}  // namespace

const std::string& arduino_bench_missing() { return sketch().missing; }

const std::string& firmware_bench_missing() {
    static const std::string missing = firmware_missing();
    return missing;
}

const std::string& upload_bench_missing() {
    static const std::string missing = upload_missing();
    return missing;
}

const std::string& avrdude_path() {
    static const std::string path = program_on_path("avrdude");
    return path;
}

void UnoBenchTest::SetUp() { skip_or_fail(arduino_bench_missing()); }

void FirmwareBenchTest::SetUp() { skip_or_fail(firmware_bench_missing()); }

void UploadBenchTest::SetUp() { skip_or_fail(upload_bench_missing()); }

ShortestPhases shortest_phases(const std::string& bench_err) {
    constexpr std::string_view kLine = "shortest SCK phases: ";
    const std::size_t at = bench_err.find(kLine);
    if (at == std::string::npos) return {};
    std::istringstream line(bench_err.substr(at + kLine.size()));
    std::string rest;
    std::getline(line, rest);
    // "<label> <N> ns" or "<label> none" for each kind, in this order.
    const auto phase = [&rest](std::string_view label) -> std::optional<std::uint64_t> {
        const std::size_t start = rest.find(label);
        if (start == std::string::npos) return std::nullopt;
        const std::string value = rest.substr(start + label.size());
        // The digit test keeps stoull() from throwing on "none". For "812 ns, high receiving 875
        // ns" it stops at the space and gives 812.
        if (value.empty() || value[0] < '0' || value[0] > '9') return std::nullopt;
        return std::stoull(value);
    };
    return {phase("low "), phase("high sending "), phase("high receiving ")};
}

std::vector<std::pair<std::uint64_t, bool>> trace_changes(const std::string& vcd,
                                                          const std::string& name) {
    std::ifstream in(vcd);
    std::string id;
    std::uint64_t now = 0;
    std::vector<std::pair<std::uint64_t, bool>> seen;
    for (std::string line; std::getline(in, line);) {
        // $var wire 1 ID NAME $end
        if (line.starts_with("$var ") && line.ends_with(" " + name + " $end"))
            id = line.substr(line.rfind(' ', line.size() - name.size() - 7) + 1, 1);
        else if (line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9')
            now = std::stoull(line.substr(1));
        else if (!id.empty() && line.size() == 2 && line.substr(1) == id)
            seen.emplace_back(now, line[0] == '1');
    }
    return seen;
}

UnoBench::UnoBench(const std::string& sim, const std::vector<std::string>& more,
                   Firmware firmware) {
    const std::string& missing = firmware == Firmware::sketch   ? sketch().missing
                                 : firmware == Firmware::kelpor ? firmware_bench_missing()
                                                                : upload_bench_missing();
    if (!missing.empty()) {
        ADD_FAILURE() << missing;
        return;
    }
    // The order is uno_bench's own: firmware, chip, options. With the bootloader no firmware is
    // given, so the chip comes first, which uno_bench accepts because it starts with "sim:". It
    // takes at most three options after the chip, and --bootloader uses one of them.
    std::vector<std::string> args;
    if (firmware == Firmware::sketch) args.push_back(sketch().elf);
    if (firmware == Firmware::kelpor) args.emplace_back(KELPOR_FIRMWARE_ELF);
    args.push_back(sim);
    if (firmware == Firmware::bootloader) args.push_back(std::string("--bootloader=") + kOptiboot);
    args.insert(args.end(), more.begin(), more.end());
    process_.emplace(KELPOR_UNO_BENCH, args);
    // The bench installs its signal handlers before it prints this line, so a SIGUSR1 sent from
    // here on resets the Uno instead of ending the process.
    const auto port = process_->wait_for_line("pty ");
    if (port) {
        port_ = *port;
        return;
    }
    ::kill(process_->pid(), SIGTERM);
    // The SIGTERM above ends a bench that is still running but never gave its port, so that its
    // exit code and error text can be reported.
    const ProcessResult ended = process_->wait();
    ADD_FAILURE() << "uno_bench did not start (" << ended.exit_code << "):\n" << ended.err;
    process_.reset();
}

void UnoBench::press_reset() const {
    if (process_) ::kill(process_->pid(), SIGUSR1);
}

void UnoBench::freeze() const {
    if (process_) ::kill(process_->pid(), SIGSTOP);
}

// The bench paces itself by the monotonic clock, which ran on during the freeze, so it now runs
// without sleeping until the AVR has caught up.
void UnoBench::thaw() const {
    if (process_) ::kill(process_->pid(), SIGCONT);
}

ProcessResult UnoBench::stop() {
    // A second stop(), or one after a failed start, gives an empty result. A frozen bench acts on
    // SIGTERM only once it runs again, so thaw() comes before stop().
    if (!process_) return {};
    ::kill(process_->pid(), SIGTERM);
    ProcessResult ended = process_->wait();
    process_.reset();
    return ended;
}

}  // namespace kelpor::test

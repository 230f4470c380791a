#include "test_platform.h"

#include <exception>

#include "command/dispatch.h"
#include "link/delay.h"
#include "program_exit.h"

namespace kelpor::test {

TestPlatform::TestPlatform() : status_source([] { return std::uint8_t{0xFF}; }) {}

void TestPlatform::set_command(std::string_view command) {
    tail.assign(command.begin(), command.end());
    if (!tail.empty()) tail.push_back('\r');
}

void TestPlatform::check_rules(RunRules::Report report) {
    rules_ = std::make_unique<RunRules>(std::move(report));
}

std::vector<std::uint8_t> TestPlatform::data_writes() const {
    std::vector<std::uint8_t> values;
    for (const PortAccess& a : port_log)
        if (a.is_write) values.push_back(a.value);
    return values;
}

void TestPlatform::put_char(std::uint8_t byte) {
    if (rules_) rules_->put_char(byte);
    console.push_back(static_cast<char>(byte));
}

void TestPlatform::put_text(std::span<const std::uint8_t> text) {
    if (rules_) rules_->put_text(text);
    console.append(text.begin(), text.end());
    if (on_text) on_text();
}

void TestPlatform::tell(std::string_view line) {
    told.emplace_back(line);
    if (rules_) rules_->told(line);
}

void TestPlatform::note(std::string_view text) {
    if (rules_) rules_->noted(text);
    notes.emplace_back(text);
}

std::optional<FileHandle> TestPlatform::create_file(const char* name) {
    if (rules_) rules_->file_named(name);
    return disk_.create(name);
}

std::optional<FileHandle> TestPlatform::open_file(const char* name) {
    if (rules_) rules_->file_named(name);
    return disk_.open(name);
}

std::optional<std::uint16_t> TestPlatform::read_file(FileHandle handle, std::uint8_t* buffer,
                                                     std::uint16_t count) {
    if (rules_) rules_->file_call("read_file", disk_.misuse(handle, MemoryFiles::Use::Read));
    return disk_.read(handle, buffer, count);
}

std::optional<std::uint16_t> TestPlatform::write_file(FileHandle handle, const std::uint8_t* buffer,
                                                      std::uint16_t count) {
    if (rules_) rules_->file_call("write_file", disk_.misuse(handle, MemoryFiles::Use::Write));
    return disk_.write(handle, buffer, count);
}

bool TestPlatform::close_file(FileHandle handle) {
    if (rules_) rules_->file_call("close_file", disk_.misuse(handle, MemoryFiles::Use::Close));
    return disk_.close(handle);
}

void TestPlatform::end_run(std::uint8_t code) {
    if (rules_) rules_->ended_outside(code);
    terminate(code);
}

// The run's files end with it; its event wait is the program's to cancel.
void TestPlatform::on_terminate(std::uint8_t code) {
    if (rules_) rules_->terminated(code);
    disk_.drop_open_files();
}

bool TestPlatform::request_event_wait(std::uint32_t microseconds,
                                      std::atomic<std::uint8_t>& event) {
    ++event_requests;
    if (event_requests == refuse_request) return false;
    event_ = &event;
    if (intervals_by_clock && clock) {
        interval_end_ns_ = clock() + std::uint64_t{microseconds} * 1000;
        writes_left_ = -1;
        return true;
    }
    writes_left_ = (next_interval ? next_interval() : interval_writes).value_or(-1);
    if (writes_left_ == 0) end_interval();
    return true;
}

void TestPlatform::end_interval() {
    event_->fetch_or(kEventWaitEnded);
    event_ = nullptr;
}

void TestPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    if (rules_) rules_->port_out(address, value);
    if (log_ports) port_log.push_back({true, address, value, link::busy_loop_ticks()});
    last_data_write = value;
    last_data_port = address;
    if (data_sink) data_sink(value);
    if (event_ == nullptr) return;
    if (intervals_by_clock && clock) {
        if (clock() >= interval_end_ns_) end_interval();
    } else if (writes_left_ > 0 && --writes_left_ == 0) {
        end_interval();
    }
}

std::uint8_t TestPlatform::port_in(std::uint16_t address) {
    if (rules_) rules_->port_in(address);
    const std::uint8_t value = status_source();
    if (log_ports) port_log.push_back({false, address, value, link::busy_loop_ticks()});
    return value;
}

Outcome run_to_exit(TestPlatform& platform, std::uint16_t cal_target) {
    Outcome outcome{-1, std::make_unique<Run>(platform, cal_target,
                                              PartChoice{platform.part, platform.find_part})};
    const auto program = [&] {
        if (platform.identify) command::identify_program(*outcome.run, *platform.identify);
        command::run_program(*outcome.run);
    };
    RunRules* rules = platform.rules();
    if (rules == nullptr) {
        outcome.exit_code = exit_code_of(program).value_or(-1);
        return outcome;
    }
    rules->begin(outcome.run->state, platform.tail, platform.ports);
    std::optional<int> code;
    std::string how_else;
    try {
        code = exit_code_of(program);
    } catch (const std::exception& e) {
        how_else = std::string("an exception: ") + e.what();
    } catch (...) {
        how_else = "an exception that is no ProgramExit";
    }
    rules->end(code, how_else);
    outcome.exit_code = code.value_or(-1);
    return outcome;
}

}  // namespace kelpor::test

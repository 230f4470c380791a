#include "test_platform.h"

#include <algorithm>

#include "front/dispatch.h"

namespace kelpor::test {

TestPlatform::TestPlatform() : status_source([] { return std::uint8_t{0xFF}; }) {}

void TestPlatform::set_command(std::string_view command) {
    tail.assign(command.begin(), command.end());
    if (!tail.empty()) tail.push_back('\r');
}

std::vector<std::uint8_t> TestPlatform::data_writes() const {
    std::vector<std::uint8_t> values;
    for (const PortAccess& a : port_log)
        if (a.is_write) values.push_back(a.value);
    return values;
}

void TestPlatform::put_char(std::uint8_t byte) { console.push_back(static_cast<char>(byte)); }

void TestPlatform::put_text(std::span<const std::uint8_t> text) {
    console.append(text.begin(), text.end());
}

std::optional<FileHandle> TestPlatform::create_file(const char* name) {
    if (faults.create) return std::nullopt;
    open_[next_handle_] = OpenFile{name, true, 0, {}};
    return next_handle_++;
}

std::optional<FileHandle> TestPlatform::open_file(const char* name) {
    if (faults.open || !files.contains(name)) return std::nullopt;
    open_[next_handle_] = OpenFile{name, false, 0, {}};
    return next_handle_++;
}

std::optional<std::uint16_t> TestPlatform::read_file(FileHandle handle, std::uint8_t* buffer,
                                                     std::uint16_t count) {
    auto it = open_.find(handle);
    if (faults.read || it == open_.end() || it->second.created) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = files[it->second.name];
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - it->second.position);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(it->second.position), n, buffer);
    it->second.position += n;
    return static_cast<std::uint16_t>(n);
}

std::optional<std::uint16_t> TestPlatform::write_file(FileHandle handle, const std::uint8_t* buffer,
                                                      std::uint16_t count) {
    auto it = open_.find(handle);
    if (faults.write || it == open_.end() || !it->second.created) return std::nullopt;
    const std::uint16_t n = faults.short_write ? std::min(count, *faults.short_write) : count;
    it->second.pending.insert(it->second.pending.end(), buffer, buffer + n);
    return n;
}

// Like the host: a created file replaces its target only when closed.
bool TestPlatform::close_file(FileHandle handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    const bool ok = !(it->second.created && faults.close);
    if (it->second.created && ok) files[it->second.name] = std::move(it->second.pending);
    open_.erase(it);
    return ok;
}

// Files still open are closed without being put in place, as when the program ends.
void TestPlatform::on_terminate(std::uint8_t) { open_.clear(); }

bool TestPlatform::request_event_wait(std::uint32_t, std::atomic<std::uint8_t>& event) {
    ++event_requests;
    if (event_requests == refuse_request) return false;
    event_ = &event;
    writes_left_ = (next_interval ? next_interval() : interval_writes).value_or(-1);
    if (writes_left_ == 0) event.fetch_or(0x80);
    return true;
}

void TestPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    if (log_ports) port_log.push_back({true, address, value});
    last_data_write = value;
    if (data_sink) data_sink(value);
    if (event_ != nullptr && writes_left_ > 0 && --writes_left_ == 0) event_->fetch_or(0x80);
}

std::uint8_t TestPlatform::port_in(std::uint16_t address) {
    const std::uint8_t value = status_source();
    if (log_ports) port_log.push_back({false, address, value});
    return value;
}

Outcome run_to_exit(TestPlatform& platform, std::uint16_t cal_target) {
    Outcome outcome{-1, std::make_unique<Run>(platform, cal_target)};
    try {
        front::run_program(*outcome.run);
    } catch (const ProgramExit& exit) {
        outcome.exit_code = exit.code;
    }
    return outcome;
}

}  // namespace kelpor::test

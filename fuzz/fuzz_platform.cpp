#include "fuzz_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "catalogue.h"
#include "device/pinout.h"

namespace kelpor::fuzz {
namespace {

std::string hex(unsigned value) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X", value);
    return digits;
}

}  // namespace

std::string name_of(const RunState& state) {
    const char* name = state.file_name.data();
    if (std::memchr(name, '\0', state.file_name.size()) == nullptr)
        fail("file_name has no NUL in its " + std::to_string(state.file_name.size()) + " bytes");
    return name;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "KELPOR fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

FuzzPlatform::FuzzPlatform(const Scenario& scenario) : scenario_(scenario) {
    for (auto& chip : chips_)
        chip = std::make_unique<sim::Chip>(clock_, scenario.chip_config, scenario.chip_memory);
}

void FuzzPlatform::begin_run(const RunState& state) {
    state_ = &state;
    texts.clear();
    console.clear();
    plain_chars.clear();
    shown_name.reset();
    name_being_shown_.reset();
    opened.clear();
    created.clear();
    terminate_calls = 0;
    terminate_code = 0xFF;
    data_port.reset();
    last_data_write.reset();
    open_.clear();
    event_ = nullptr;
    event_requests_ = 0;
}

const sim::ChipMemory& FuzzPlatform::settled_memory(std::size_t lpt) {
    clock_.advance_us(100000);
    return chips_[lpt]->memory();
}

void FuzzPlatform::put_char(std::uint8_t byte) {
    console.push_back(static_cast<char>(byte));
    if (name_being_shown_) {
        name_being_shown_->push_back(static_cast<char>(byte));
        return;
    }
    if (!is_plain_console_char(byte)) fail("put_char of byte " + hex(byte) + " outside a name");
    plain_chars.push_back(static_cast<char>(byte));
}

void FuzzPlatform::put_text(std::span<const std::uint8_t> text) {
    const std::string piece(text.begin(), text.end());
    if (!is_catalogue_text(text))
        fail("put_text of a text not in the catalogue: \"" + piece + "\"");
    if (name_being_shown_) {
        // The name shown must be file_name up to its NUL, whole.
        if (*name_being_shown_ != name_of(*state_))
            fail("the file label shows \"" + *name_being_shown_ + "\" but file_name is \"" +
                 name_of(*state_) + "\"");
        shown_name = std::move(*name_being_shown_);
        name_being_shown_.reset();
    }
    if (piece == msg_file_label) name_being_shown_.emplace();
    texts.push_back(piece);
    console += piece;
}

FuzzPlatform::OpenFile& FuzzPlatform::held(FileHandle handle, const char* call) {
    auto it = open_.find(handle);
    if (it == open_.end())
        fail(std::string(call) + " on handle " + std::to_string(handle) +
             " that the program does not hold");
    return it->second;
}

std::optional<FileHandle> FuzzPlatform::create_file(const char* name) {
    created.emplace_back(name);
    if (scenario_.create_fails) return std::nullopt;
    open_[next_handle_] = OpenFile{name, true, 0, {}};
    return next_handle_++;
}

std::optional<FileHandle> FuzzPlatform::open_file(const char* name) {
    opened.emplace_back(name);
    if (scenario_.open_fails || !files.contains(name)) return std::nullopt;
    open_[next_handle_] = OpenFile{name, false, 0, {}};
    return next_handle_++;
}

std::optional<std::uint16_t> FuzzPlatform::read_file(FileHandle handle, std::uint8_t* buffer,
                                                     std::uint16_t count) {
    OpenFile& file = held(handle, "read_file");
    if (file.created) fail("read_file on a file opened for writing");
    if (scenario_.read_fails) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = files[file.name];
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - file.position);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(file.position), n, buffer);
    file.position += n;
    return static_cast<std::uint16_t>(n);
}

std::optional<std::uint16_t> FuzzPlatform::write_file(FileHandle handle, const std::uint8_t* buffer,
                                                      std::uint16_t count) {
    OpenFile& file = held(handle, "write_file");
    if (!file.created) fail("write_file on a file opened for reading");
    if (scenario_.write_fails) return std::nullopt;
    const auto n = static_cast<std::uint16_t>(scenario_.short_write ? count / 2 : count);
    file.pending.insert(file.pending.end(), buffer, buffer + n);
    return n;
}

bool FuzzPlatform::close_file(FileHandle handle) {
    OpenFile& file = held(handle, "close_file");
    const bool ok = !(file.created && scenario_.close_fails);
    if (file.created && ok) files[file.name] = std::move(file.pending);
    open_.erase(handle);
    return ok;
}

void FuzzPlatform::on_terminate(std::uint8_t code) {
    ++terminate_calls;
    terminate_code = code;
    open_.clear();
}

std::array<std::uint16_t, 4> FuzzPlatform::printer_ports() {
    std::array<std::uint16_t, 4> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        if (scenario_.port_present[i]) table[i] = kPortBases[i];
    return table;
}

bool FuzzPlatform::request_event_wait(std::uint32_t, std::atomic<std::uint8_t>& event) {
    if (++event_requests_ == scenario_.refuse_request) return false;
    event_ = &event;
    return true;
}

std::size_t FuzzPlatform::lpt_of_data_port(std::uint16_t address) const {
    for (std::size_t i = 0; i < kPortBases.size(); ++i)
        if (scenario_.port_present[i] && kPortBases[i] == address) return i;
    fail("port access at " + hex(address) + ", which is no present port's data register");
}

void FuzzPlatform::port_out(std::uint16_t address, std::uint8_t value) {
    const std::size_t lpt = lpt_of_data_port(address);
    if (data_port && *data_port != address)
        fail("data written to " + hex(address) + " after " + hex(*data_port));
    if ((value & ~device::kCable.driven()) != 0) fail("data register written with " + hex(value));
    data_port = address;
    last_data_write = value;
    chips_[lpt]->write_data(value);
    if (event_ != nullptr) {
        event_->fetch_or(0x80);
        event_ = nullptr;
    }
}

std::uint8_t FuzzPlatform::port_in(std::uint16_t address) {
    const std::size_t lpt = lpt_of_data_port(static_cast<std::uint16_t>(address - 1));
    if (!data_port || *data_port + 1 != address)
        fail("status read at " + hex(address) + " but data went to " +
             (data_port ? hex(*data_port) : std::string("no port")));
    return chips_[lpt]->read_status();
}

}  // namespace kelpor::fuzz

#include "run_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cable/pinout.h"
#include "catalogue.h"
#include "run/exit_codes.h"
#include "run/messages.h"

namespace kelpor::test {
namespace {

std::string hex(unsigned value) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X", value);
    return digits;
}

bool is_blank(std::span<const std::uint8_t> tail) {
    const auto end = std::find(tail.begin(), tail.end(), '\r');
    return std::all_of(tail.begin(), end, [](std::uint8_t c) { return c == ' '; });
}

}  // namespace

std::optional<std::string> file_name_of(const RunState& state) {
    const char* name = state.file_name.data();
    if (std::memchr(name, '\0', state.file_name.size()) == nullptr) return std::nullopt;
    return name;
}

void RunRules::begin(RunState& state, std::span<const std::uint8_t> tail,
                     const std::array<std::uint16_t, 4>& ports) {
    state.image_buffer.fill(kSentinel);
    state_ = &state;
    tail_.assign(tail.begin(), tail.end());
    ports_ = ports;
    texts_.clear();
    notes_.clear();
    told_.clear();
    console_.clear();
    plain_chars_.clear();
    name_being_shown_.reset();
    shown_name_.reset();
    named_files_.clear();
    data_port_.reset();
    last_data_write_.reset();
    terminations_.clear();
    ended_outside_.reset();
    reported_ = false;
    watching_ = true;
}

void RunRules::broken(const std::string& what) {
    if (reported_) return;
    reported_ = true;
    report_(what);
}

void RunRules::put_char(std::uint8_t byte) {
    if (!watching_) return;
    console_.push_back(static_cast<char>(byte));
    if (name_being_shown_) {
        name_being_shown_->push_back(static_cast<char>(byte));
        return;
    }
    if (!is_plain_console_char(byte)) broken("put_char of byte " + hex(byte) + " outside a name");
    plain_chars_.push_back(static_cast<char>(byte));
}

void RunRules::put_text(std::span<const std::uint8_t> text) {
    if (!watching_) return;
    const std::string piece(text.begin(), text.end());
    if (!is_catalogue_text(text))
        broken("put_text of a text not in the catalogue: \"" + piece + "\"");
    if (name_being_shown_) {
        const std::string name = file_name_of(*state_).value_or("(no NUL)");
        if (*name_being_shown_ != name)
            broken("the file label shows \"" + *name_being_shown_ + "\" but file_name is \"" +
                   name + "\"");
        shown_name_ = std::move(*name_being_shown_);
        name_being_shown_.reset();
    }
    if (piece == msg_file_label) name_being_shown_.emplace();
    texts_.push_back(piece);
    console_ += piece;
}

void RunRules::file_named(const char* name) {
    if (watching_) named_files_.emplace_back(name);
}

void RunRules::file_call(const char* call, const std::optional<std::string>& misuse) {
    if (!watching_) return;
    if (misuse) broken(std::string(call) + " on " + *misuse);
}

bool RunRules::is_data_register(std::uint16_t address) const {
    return address != 0 && std::find(ports_.begin(), ports_.end(), address) != ports_.end();
}

void RunRules::port_out(std::uint16_t address, std::uint8_t value) {
    if (!watching_) return;
    if (data_port_ != address) {
        if (!is_data_register(address))
            broken("data written at " + hex(address) +
                   ", which is no present port's data register");
        if (data_port_) broken("data written to " + hex(address) + " after " + hex(*data_port_));
        data_port_ = address;
    }
    if ((value & ~cable::kCable.driven()) != 0) broken("data register written with " + hex(value));
    last_data_write_ = value;
}

void RunRules::port_in(std::uint16_t address) {
    if (!watching_) return;
    if (!data_port_ || *data_port_ + 1 != address)
        broken("status read at " + hex(address) + " but data went to " +
               (data_port_ ? hex(*data_port_) : std::string("no port")));
}

void RunRules::noted(std::string_view text) {
    if (watching_) notes_.emplace_back(text);
}

void RunRules::told(std::string_view line) {
    if (watching_) told_.emplace_back(line);
}

void RunRules::terminated(std::uint8_t code) {
    if (watching_) terminations_.push_back(code);
}

void RunRules::ended_outside(std::uint8_t code) {
    if (watching_) ended_outside_ = code;
}

bool RunRules::printed(std::string_view text) const {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

void RunRules::end(std::optional<int> exit_code, std::string_view how_else) {
    watching_ = false;
    if (!exit_code) {
        broken(how_else.empty() ? std::string("the run returned without an exit")
                                : "the run ended by " + std::string(how_else));
        return;
    }
    const int code = *exit_code;
    if (terminations_.size() != 1 || terminations_.front() != code)
        broken("exit " + std::to_string(code) + " after " + std::to_string(terminations_.size()) +
               " terminate calls");
    check_buffer();
    check_names();
    // The platform that ends a run drives the lines low itself, and says why.
    if (ended_outside_ == code) return;
    if (code < 0 || (code > 9 && code != kExitWrongPart && code != kExitNoAnswer))
        broken("exit code " + std::to_string(code) + " is not in the table");
    if (last_data_write_ && *last_data_write_ != 0x00)
        broken("the run left the data register at " + hex(*last_data_write_));
    check_exit_matches_console(code);
}

void RunRules::check_buffer() {
    const RunState& s = *state_;
    for (std::size_t a = s.image_size; a < s.image_buffer.size(); ++a)
        if (s.image_buffer[a] != kSentinel) {
            broken("image_buffer[" + std::to_string(a) + "] touched; image_size is " +
                   std::to_string(s.image_size));
            return;
        }
}

void RunRules::check_names() {
    const std::optional<std::string> name_in_state = file_name_of(*state_);
    if (!name_in_state) {
        broken("file_name has no NUL in its " + std::to_string(state_->file_name.size()) +
               " bytes");
        return;
    }
    const std::string name = shown_name_.value_or(*name_in_state);
    if (printed(msg_default_file_warning) && (name != default_file_name || *name_in_state != name))
        broken("warned of TEMP.BIN but the name is \"" + *name_in_state + "\"");
    for (const std::string& used : named_files_)
        if (used != name) broken("used file \"" + used + "\" but showed \"" + name + "\"");
}

void RunRules::check_identify(int code) {
    const std::string got = "exit " + std::to_string(code);
    if (told_.size() != 1 || !texts_.empty())
        broken(got + ": --identify tells one line and puts nothing on the console");
    else if (code != kExitOk && code != kExitWrongPart && code != kExitNoAnswer)
        broken(got + " after --identify told what it found");
    else if (code == kExitNoAnswer && notes_.empty())
        broken(got + " needs a note of what to check");
}

void RunRules::check_exit_matches_console(int code) {
    int verdicts = 0;
    std::uint8_t verdict = 0;
    bool success = false;
    for (const std::string& text : texts_) {
        if (const auto v = verdict_of(text)) {
            ++verdicts;
            verdict = *v;
        }
        success = success || is_success_text(text);
    }
    const std::string got = "exit " + std::to_string(code);
    if (!told_.empty()) {
        check_identify(code);
        return;
    }
    if (verdicts > 1) {
        broken(got + " after more than one error message");
        return;
    }
    if (verdicts == 1) {
        if (code != verdict) broken(got + " but the error message says " + std::to_string(verdict));
        if (success) broken(got + " with both an error message and a success message");
        return;
    }
    if (code == kExitWrongPart) {
        if (success || printed(msg_help_screen) || notes_.empty())
            broken(got + " needs a note of what answered and nothing on the console saying more");
        return;
    }
    if (printed(msg_help_screen)) {
        const int want = is_blank(tail_) ? 0 : 7;
        if (code != want) broken(got + " after the help screen; want " + std::to_string(want));
        return;
    }
    if (printed(msg_cable_diagram) || success) {
        if (code != 0) broken(got + " after the cable diagram or a success message");
        return;
    }
    broken(got + " with nothing on the console that says why");
}

}  // namespace kelpor::test

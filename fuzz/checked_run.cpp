#include "checked_run.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/messages.h"
#include "catalogue.h"
#include "front/dispatch.h"

namespace kelpor::fuzz {
namespace {

bool tail_is_blank(const std::vector<std::uint8_t>& tail) {
    const auto end = std::find(tail.begin(), tail.end(), '\r');
    return std::all_of(tail.begin(), end, [](std::uint8_t c) { return c == ' '; });
}

std::uint8_t run_to_its_exit(Run& run) {
    try {
        front::run_program(run);
    } catch (const ProgramExit& exit) {
        return exit.code;
    } catch (const std::exception& e) {
        fail(std::string("the run ended by an exception: ") + e.what());
    } catch (...) {
        fail("the run ended by an exception that is no ProgramExit");
    }
    fail("run_program returned");
}

void check_ending(const FuzzPlatform& p, std::uint8_t code) {
    if (code > 9) fail("exit code " + std::to_string(code) + " is not in the table");
    if (p.terminate_calls != 1 || p.terminate_code != code)
        fail("exit " + std::to_string(code) + " after " + std::to_string(p.terminate_calls) +
             " terminate calls");
    if (p.last_data_write && *p.last_data_write != 0x00)
        fail("the run left the data register at " + std::to_string(*p.last_data_write));
}

void check_buffer(const RunState& s) {
    for (std::size_t a = s.image_size; a < s.image_buffer.size(); ++a)
        if (s.image_buffer[a] != kSentinel)
            fail("image_buffer[" + std::to_string(a) + "] touched; image_size is " +
                 std::to_string(s.image_size));
}

void check_names(const FuzzPlatform& p, const RunState& s) {
    const std::string name = p.shown_name.value_or(name_of(s));
    if (printed(p, msg_default_file_warning) && (name != default_file_name || name_of(s) != name))
        fail("warned of TEMP.BIN but the name is \"" + name_of(s) + "\"");
    for (const auto* list : {&p.opened, &p.created})
        for (const std::string& used : *list)
            if (used != name) fail("used file \"" + used + "\" but showed \"" + name + "\"");
}

void check_exit_matches_console(const FuzzPlatform& p, std::uint8_t code) {
    int verdicts = 0;
    std::uint8_t verdict = 0;
    bool success = false;
    for (const std::string& text : p.texts) {
        if (const auto v = verdict_of(text)) {
            ++verdicts;
            verdict = *v;
        }
        success = success || is_success_text(text);
    }
    const std::string got = "exit " + std::to_string(code);
    if (verdicts > 1) fail(got + " after more than one error message");
    if (verdicts == 1) {
        if (code != verdict) fail(got + " but the error message says " + std::to_string(verdict));
        if (success) fail(got + " with both an error message and a success message");
        return;
    }
    if (printed(p, msg_help_screen)) {
        const std::uint8_t want = tail_is_blank(p.tail) ? 0 : 7;
        if (code != want) fail(got + " after the help screen; want " + std::to_string(want));
        return;
    }
    if (printed(p, msg_cable_diagram) || success) {
        if (code != 0) fail(got + " after the cable diagram or a success message");
        return;
    }
    fail(got + " with nothing on the console that says why");
}

}  // namespace

RunOutcome checked_run(FuzzPlatform& platform, std::uint16_t cal_target) {
    RunOutcome outcome{0xFF, std::make_unique<Run>(platform, cal_target)};
    RunState& s = outcome.run->state;
    s.image_buffer.fill(kSentinel);
    platform.begin_run(s);
    outcome.exit_code = run_to_its_exit(*outcome.run);
    check_ending(platform, outcome.exit_code);
    check_buffer(s);
    check_names(platform, s);
    check_exit_matches_console(platform, outcome.exit_code);
    return outcome;
}

std::uint16_t reference_crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

std::optional<std::uint16_t> printed_crc(const FuzzPlatform& platform) {
    const std::size_t at = platform.console.rfind(msg_crc_label);
    if (at == std::string::npos) return std::nullopt;
    const std::string digits = platform.console.substr(at + msg_crc_label.size(), 4);
    if (digits.size() != 4 || digits.find_first_not_of(hex_digits) != std::string::npos)
        fail("the CRC label is not followed by four hex digits");
    const auto value = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));  // printed low byte first
}

std::size_t count_char(const FuzzPlatform& platform, char c) {
    const std::string& chars = platform.plain_chars;
    return static_cast<std::size_t>(std::count(chars.begin(), chars.end(), c));
}

bool printed(const FuzzPlatform& platform, std::string_view text) {
    return std::find(platform.texts.begin(), platform.texts.end(), text) != platform.texts.end();
}

}  // namespace kelpor::fuzz

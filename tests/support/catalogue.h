// The program's console vocabulary, for checking what a run shows (run_rules.h): every text
// it may hand to put_text, and what each verdict text says the exit code must be.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelpor::test {

// True when `text` is exactly one message of the catalogue in run/messages.h.
bool is_catalogue_text(std::span<const std::uint8_t> text);

// The exit code a message commits the run to: the I/O errors, the verify, compare, lock-level,
// port and timer failures. nullopt for every other message.
std::optional<std::uint8_t> verdict_of(std::string_view text);

// The messages that end a run that did its work.
bool is_success_text(std::string_view text);

// Bytes put_char may send outside a file name: hex digits, progress marks, CR and LF.
bool is_plain_console_char(std::uint8_t byte);

}  // namespace kelpor::test

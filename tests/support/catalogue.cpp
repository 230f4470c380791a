#include "catalogue.h"

#include <algorithm>
#include <utility>

#include "run/messages.h"

namespace kelpor::test {
namespace {

std::span<const std::string_view> catalogue() {
    static const std::string_view all[] = {
        msg_help_screen,
        msg_cable_diagram,
        msg_banner,
        msg_port_not_available,
        msg_default_file_warning,
        msg_timer_not_supported,
        msg_file_label,
        msg_dir_program,
        msg_dir_read,
        msg_dir_compare,
        msg_mem_flash,
        msg_mem_eeprom,
        msg_crc_label,
        msg_io_error_1,
        msg_io_error_2,
        msg_io_error_3,
        msg_io_error_4,
        msg_programming_ok,
        msg_retries_exceeded,
        msg_operation_completed,
        msg_compare_ok,
        msg_flash_compare_error,
        msg_e2prom_compare_error,
        msg_flash_label,
        msg_e2prom_label,
        msg_file_byte_label,
        msg_erasing,
        msg_programming_lock_bits,
        msg_lb1,
        msg_lb12,
        msg_lb123,
        msg_wrong_lock_bits,
        msg_lock_bits_programmed,
    };
    return all;
}

}  // namespace

bool is_catalogue_text(std::span<const std::uint8_t> text) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const auto all = catalogue();
    return std::find(all.begin(), all.end(), view) != all.end();
}

std::optional<std::uint8_t> verdict_of(std::string_view text) {
    static const std::pair<std::string_view, std::uint8_t> verdicts[] = {
        {msg_io_error_1, 1},           {msg_io_error_2, 2},       {msg_io_error_3, 3},
        {msg_io_error_4, 4},           {msg_retries_exceeded, 5}, {msg_flash_compare_error, 6},
        {msg_e2prom_compare_error, 6}, {msg_wrong_lock_bits, 7},  {msg_port_not_available, 8},
        {msg_timer_not_supported, 9},
    };
    for (const auto& [message, code] : verdicts)
        if (message == text) return code;
    return std::nullopt;
}

bool is_success_text(std::string_view text) {
    return text == msg_programming_ok || text == msg_compare_ok ||
           text == msg_operation_completed || text == msg_lock_bits_programmed;
}

bool is_plain_console_char(std::uint8_t byte) {
    constexpr std::string_view marks = "-#*\r\n";
    return hex_digits.find(static_cast<char>(byte)) != std::string_view::npos ||
           marks.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace kelpor::test

// The catalogue byte for byte: lengths, the screens' frames and code page 437 bytes.
#include "base/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpor {
namespace {

struct Sized {
    const char* name;
    std::string_view text;
    std::size_t bytes;
};

TEST(Messages, HaveTheirCatalogueLengths) {
    const Sized kMessages[] = {
        {"help_screen", msg_help_screen, 1520},
        {"cable_diagram", msg_cable_diagram, 1283},
        {"banner", msg_banner, 215},
        {"port_not_available", msg_port_not_available, 54},
        {"default_file_warning", msg_default_file_warning, 52},
        {"timer_not_supported", msg_timer_not_supported, 36},
        {"file_label", msg_file_label, 8},
        {"dir_program", msg_dir_program, 14},
        {"dir_read", msg_dir_read, 11},
        {"dir_compare", msg_dir_compare, 18},
        {"mem_flash", msg_mem_flash, 6},
        {"mem_eeprom", msg_mem_eeprom, 7},
        {"crc_label", msg_crc_label, 19},
        {"io_error_1", msg_io_error_1, 60},
        {"io_error_2", msg_io_error_2, 59},
        {"io_error_3", msg_io_error_3, 60},
        {"io_error_4", msg_io_error_4, 37},
        {"programming_ok", msg_programming_ok, 24},
        {"retries_exceeded", msg_retries_exceeded, 44},
        {"operation_completed", msg_operation_completed, 21},
        {"compare_ok", msg_compare_ok, 26},
        {"flash_compare_error", msg_flash_compare_error, 30},
        {"e2prom_compare_error", msg_e2prom_compare_error, 31},
        {"flash_label", msg_flash_label, 7},
        {"e2prom_label", msg_e2prom_label, 8},
        {"file_byte_label", msg_file_byte_label, 6},
        {"erasing", msg_erasing, 25},
        {"programming_lock_bits", msg_programming_lock_bits, 23},
        {"lb1", msg_lb1, 6},
        {"lb12", msg_lb12, 12},
        {"lb123", msg_lb123, 18},
        {"wrong_lock_bits", msg_wrong_lock_bits, 24},
        {"lock_bits_programmed", msg_lock_bits_programmed, 23},
    };
    for (const Sized& m : kMessages) {
        EXPECT_EQ(m.text.size(), m.bytes) << m.name;
        EXPECT_EQ(m.text.find('$'), std::string_view::npos) << m.name;
    }
}

// Splits a screen into its rows: it begins with CR LF and every row ends with CR LF.
std::vector<std::string> rows_of(std::string_view screen, std::string_view tail) {
    EXPECT_THAT(screen, ::testing::StartsWith("\r\n"));
    EXPECT_THAT(screen, ::testing::EndsWith(std::string("\r\n") + std::string(tail)));
    std::vector<std::string> rows;
    std::string_view rest = screen.substr(2, screen.size() - 2 - tail.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        rows.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    return rows;
}

struct Screen {
    const char* name;
    std::string_view text;
    std::string_view tail;
    std::size_t rows, width;
};

TEST(Screens, AreFramedRowsOfOneWidth) {
    const Screen kScreens[] = {
        {"help", msg_help_screen, "", 22, 67},
        {"cable", msg_cable_diagram, "", 21, 59},
        {"banner", msg_banner, "Port:", 4, 50},
    };
    for (const Screen& s : kScreens) {
        const auto rows = rows_of(s.text, s.tail);
        ASSERT_EQ(rows.size(), s.rows) << s.name;
        for (const std::string& row : rows) {
            EXPECT_EQ(row.size(), s.width) << s.name << ": " << row;
            EXPECT_EQ(row.find('\t'), std::string::npos);
        }
        EXPECT_EQ(static_cast<std::uint8_t>(rows.front().front()), 0xC9) << s.name;  // ╔
        EXPECT_EQ(static_cast<std::uint8_t>(rows.back().front()), 0xC8) << s.name;   // ╚
        EXPECT_EQ(static_cast<std::uint8_t>(rows.back().back()), 0xBC) << s.name;    // ╝
    }
}

TEST(Screens, UseCodePage437Bytes) {
    const auto help = rows_of(msg_help_screen, "");
    EXPECT_EQ(help[1], "\xBA          KELPOR v1.2 - At89s8252 ISP - PC File Transfer         \xBA");
    // The dividers of the option table stand at columns 23 and 44; arrows run across the first.
    EXPECT_EQ(help[6][23], '\xB3');
    EXPECT_EQ(help[6][44], '\xB3');
    EXPECT_EQ(help[5][23], '\xC2');
    EXPECT_EQ(help[14][44], '\xC1');
    EXPECT_EQ(help[9].substr(21, 5), "\xC4\xC4\xC4\xC4>");
    // The credits row: border, two blanks, plain ASCII.
    EXPECT_EQ(help[20].substr(0, 3), "\xBA  ");
    for (std::size_t i = 1; i + 1 < help[20].size(); ++i)
        EXPECT_LT(static_cast<std::uint8_t>(help[20][i]), 0x80);

    const auto cable = rows_of(msg_cable_diagram, "");
    EXPECT_EQ(cable[3],
              "\xBA  10 ACK \xC4\xC4\xC4\xC4\xC4\xC4\xC4\x11\xC4\xC4\xC4\xC4\xC4"
              " P1.6 MISO  \xB3   7   \xB3   8  \xB3   2   \xBA");
    EXPECT_NE(cable[4].find('\x10'), std::string::npos);  // ► toward the chip
    EXPECT_NE(cable[11].find("72HCT14"), std::string::npos);
    EXPECT_NE(cable[13].find("74HCT14"), std::string::npos);
    EXPECT_EQ(static_cast<std::uint8_t>(cable[0][17]), 0xD1);  // ╤
}

}  // namespace
}  // namespace kelpor

// The catalogue byte for byte: every text against a golden catalogue of its own
// (messages.golden), the screens' frames and code page 437 bytes.
#include "run/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpor {
namespace {

// The catalogue the console must print, held apart from the program's own texts: every message
// of messages.golden, read here by a reader of its own.
struct Golden {
    std::size_t bytes = 0;
    std::string text;
};

// The glyphs of the screens and their code page 437 bytes, written here rather than taken from
// the table the program shows them by.
constexpr std::pair<std::string_view, char> kGlyphs[] = {
    {"\u25BA", '\x10'}, {"\u25C4", '\x11'}, {"\u2502", '\xB3'}, {"\u2562", '\xB6'},
    {"\u2563", '\xB9'}, {"\u2551", '\xBA'}, {"\u2557", '\xBB'}, {"\u255D", '\xBC'},
    {"\u2534", '\xC1'}, {"\u252C", '\xC2'}, {"\u2500", '\xC4'}, {"\u253C", '\xC5'},
    {"\u255F", '\xC7'}, {"\u255A", '\xC8'}, {"\u2554", '\xC9'}, {"\u2560", '\xCC'},
    {"\u2550", '\xCD'}, {"\u2564", '\xD1'},
};

// A row of a screen in code page 437: ASCII as it is, each glyph its byte.
std::string cp437(std::string_view row) {
    std::string bytes;
    while (!row.empty()) {
        if (static_cast<unsigned char>(row.front()) < 0x80) {
            bytes += row.front();
            row.remove_prefix(1);
            continue;
        }
        const auto glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                        [&](const auto& g) { return row.starts_with(g.first); });
        if (glyph == std::end(kGlyphs)) {
            ADD_FAILURE() << "no glyph of the table at: " << row;
            return bytes;
        }
        bytes += glyph->second;
        row.remove_prefix(glyph->first.size());
    }
    return bytes;
}

// "\r>>> ERROR" as the one-line form writes it: its quotes dropped, \r and \n the bytes.
std::string unescaped(std::string_view quoted) {
    EXPECT_TRUE(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') << quoted;
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\' || i + 1 == inner.size()) {
            text += inner[i];
            continue;
        }
        const char escaped = inner[++i];
        text += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped;
    }
    return text;
}

std::map<std::string, Golden> golden_catalogue() {
    std::ifstream file(std::string(KELPOR_SOURCE_DIR) + "/tests/run/messages.golden");
    EXPECT_TRUE(file) << "messages.golden";
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::map<std::string, Golden> catalogue;
    Golden* screen = nullptr;
    std::vector<std::string> screen_lines;
    const auto end_screen = [&] {
        if (!screen) return;
        screen->text = "\r\n";
        for (std::size_t i = 0; i < screen_lines.size(); ++i)
            screen->text += (i == 0 ? "" : "\r\n") + cp437(screen_lines[i]);
        screen_lines.clear();
        screen = nullptr;
    };
    for (const std::string& line : lines) {
        if (line.starts_with("#") && !screen) continue;
        std::istringstream fields(line);
        std::string first, name;
        std::size_t bytes = 0;
        if (line.starts_with("== ")) {
            end_screen();
            fields >> first >> name >> bytes;
            screen = &catalogue[name];
            screen->bytes = bytes;
        } else if (screen) {
            screen_lines.push_back(line);
        } else {
            fields >> name >> bytes;
            const std::size_t quote = line.find('"');
            catalogue[name] = {bytes, unescaped(std::string_view(line).substr(quote))};
        }
    }
    end_screen();
    return catalogue;
}

struct Named {
    const char* name;
    std::string_view text;
};

const Named kMessages[] = {
    {"msg_help_screen", msg_help_screen},
    {"msg_cable_diagram", msg_cable_diagram},
    {"msg_banner", msg_banner},
    {"msg_port_not_available", msg_port_not_available},
    {"msg_default_file_warning", msg_default_file_warning},
    {"msg_timer_not_supported", msg_timer_not_supported},
    {"msg_file_label", msg_file_label},
    {"msg_dir_program", msg_dir_program},
    {"msg_dir_read", msg_dir_read},
    {"msg_dir_compare", msg_dir_compare},
    {"msg_mem_flash", msg_mem_flash},
    {"msg_mem_eeprom", msg_mem_eeprom},
    {"msg_crc_label", msg_crc_label},
    {"msg_io_error_1", msg_io_error_1},
    {"msg_io_error_2", msg_io_error_2},
    {"msg_io_error_3", msg_io_error_3},
    {"msg_io_error_4", msg_io_error_4},
    {"msg_programming_ok", msg_programming_ok},
    {"msg_retries_exceeded", msg_retries_exceeded},
    {"msg_operation_completed", msg_operation_completed},
    {"msg_compare_ok", msg_compare_ok},
    {"msg_flash_compare_error", msg_flash_compare_error},
    {"msg_e2prom_compare_error", msg_e2prom_compare_error},
    {"msg_flash_label", msg_flash_label},
    {"msg_e2prom_label", msg_e2prom_label},
    {"msg_file_byte_label", msg_file_byte_label},
    {"msg_erasing", msg_erasing},
    {"msg_programming_lock_bits", msg_programming_lock_bits},
    {"msg_lb1", msg_lb1},
    {"msg_lb12", msg_lb12},
    {"msg_lb123", msg_lb123},
    {"msg_wrong_lock_bits", msg_wrong_lock_bits},
    {"msg_lock_bits_programmed", msg_lock_bits_programmed},
};

// Each message is its catalogue text byte for byte, of the catalogue's length, and holds no
// "$"; the catalogue has no text the program lacks.
TEST(Messages, AreTheCatalogueByteForByte) {
    const std::map<std::string, Golden> catalogue = golden_catalogue();
    EXPECT_EQ(catalogue.size(), std::size(kMessages));
    for (const Named& m : kMessages) {
        const auto golden = catalogue.find(m.name);
        ASSERT_NE(golden, catalogue.end()) << m.name << " is not in messages.golden";
        EXPECT_EQ(golden->second.text.size(), golden->second.bytes) << m.name << " in the golden";
        EXPECT_EQ(m.text, golden->second.text) << m.name;
        EXPECT_EQ(m.text.size(), golden->second.bytes) << m.name;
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

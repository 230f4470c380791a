#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ihex/ihex.h"

namespace kelpor::ihex {
namespace {

constexpr std::uint8_t kData = 0x00, kEndOfFile = 0x01, kSegmentBase = 0x02, kStartSegment = 0x03,
                       kLinearBase = 0x04, kStartLinear = 0x05;

// At least `digits` upper-case digits, then 'h': 3Fh, 01A3h, 12345h.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A character for a message: itself in quotes when it is printable, else its code.
std::string shown(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 0x20 && code < 0x7F) return std::string("'") + c + "'";
    if (code == 0x20) return "a blank";
    return "byte " + hex(code, 2);
}

// "1 byte", "2 bytes".
std::string counted(std::size_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

struct Record {
    std::uint8_t type;
    std::uint16_t offset;
    std::vector<std::uint8_t> data;
};

// One line (its line end removed) as a record, or what is wrong with it.
std::variant<Record, std::string> parse_record(std::string_view line) {
    if (line.empty()) return "empty line";
    if (line[0] != ':') return "the line does not begin with ':' but with " + shown(line[0]);
    if (line.size() == 1) return "':' and nothing after it";
    std::vector<std::uint8_t> bytes;
    bytes.reserve(line.size() / 2);
    for (std::size_t i = 1; i < line.size(); ++i)
        if (digit_value(line[i]) < 0)
            return shown(line[i]) + " is not a hex digit (column " + std::to_string(i + 1) + ")";
    const std::size_t digits = line.size() - 1;
    if (digits % 2 != 0) return "an odd number of hex digits (" + std::to_string(digits) + ")";
    for (std::size_t i = 1; i < line.size(); i += 2)
        bytes.push_back(
            static_cast<std::uint8_t>(digit_value(line[i]) * 16 + digit_value(line[i + 1])));
    if (bytes.size() < 5)
        return "too short for a record: " + counted(bytes.size(), "byte") +
               ", a record has at least 5";
    const std::size_t count = bytes[0];
    if (bytes.size() != count + 5)
        return "the record says " + counted(count, "data byte") + ", the line holds " +
               std::to_string(bytes.size() - 5);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    const auto checksum = static_cast<std::uint8_t>(0x100 - sum);
    if (bytes.back() != checksum)
        return "checksum is " + hex(checksum, 2) + ", the record says " + hex(bytes.back(), 2);
    return Record{bytes[3], static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]),
                  std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end() - 1)};
}

// The data size each type other than data must have, and its name.
struct TypeRule {
    std::size_t size;
    const char* name;
};

std::optional<TypeRule> rule_for(std::uint8_t type) {
    switch (type) {
        case kEndOfFile:
            return TypeRule{0, "an end-of-file record"};
        case kSegmentBase:
            return TypeRule{2, "an extended segment address record"};
        case kStartSegment:
            return TypeRule{4, "a start segment address record"};
        case kLinearBase:
            return TypeRule{2, "an extended linear address record"};
        case kStartLinear:
            return TypeRule{4, "a start linear address record"};
        default:
            return std::nullopt;
    }
}

// Where each data record went, to name the earlier line of a conflict.
struct Placed {
    std::uint32_t start;
    std::size_t size;
    std::size_t line;
};

std::size_t line_giving(const std::vector<Placed>& placed, std::uint32_t address) {
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        if (address >= it->start && address - it->start < it->size) return it->line;
    return 0;
}

}  // namespace

std::variant<Image, DecodeError> decode(std::string_view text) {
    Image image;
    std::vector<Placed> placed;
    std::uint32_t base = 0;
    std::size_t end_line = 0;  // the end-of-file record's, once seen
    std::size_t line_number = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++line_number;
        const std::size_t line_end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, line_end - at);
        at = line_end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto parsed = parse_record(line);
        const auto* record = std::get_if<Record>(&parsed);
        if (end_line != 0) {
            const bool second_end = record && record->type == kEndOfFile && record->data.empty();
            return DecodeError{line_number,
                               (second_end ? "a second end-of-file record (the first is on line "
                                           : "a line after the end-of-file record (line ") +
                                   std::to_string(end_line) + ")"};
        }
        if (!record) return DecodeError{line_number, std::get<std::string>(parsed)};
        const std::size_t size = record->data.size();
        if (record->type == kData) {
            if (record->offset + size > 0x10000)
                return DecodeError{
                    line_number,
                    "the record runs past the end of its 64 KB segment: " + counted(size, "byte") +
                        " from offset " + hex(record->offset, 4)};
            const std::uint32_t start = base + record->offset;
            if (const auto clash = image.add(start, record->data)) {
                const std::uint8_t given = record->data[*clash - start];
                return DecodeError{line_number,
                                   "address " + hex(*clash, 4) + " is given " + hex(given, 2) +
                                       " here and " + hex(image.at(*clash).value_or(0), 2) +
                                       " on line " + std::to_string(line_giving(placed, *clash))};
            }
            placed.push_back({start, size, line_number});
            continue;
        }
        const auto rule = rule_for(record->type);
        if (!rule) return DecodeError{line_number, "unknown record type " + hex(record->type, 2)};
        if (size != rule->size)
            return DecodeError{line_number, std::string(rule->name) + " has " +
                                                counted(rule->size, "byte") +
                                                " of data, this one " + std::to_string(size)};
        if (record->type == kEndOfFile) end_line = line_number;
        if (record->type == kSegmentBase)
            base = static_cast<std::uint32_t>(record->data[0] << 8 | record->data[1]) << 4;
        if (record->type == kLinearBase)
            base = static_cast<std::uint32_t>(record->data[0] << 8 | record->data[1]) << 16;
    }
    if (end_line == 0)
        return DecodeError{std::max<std::size_t>(line_number, 1),
                           line_number == 0 ? "the file is empty: no end-of-file record"
                                            : "no end-of-file record: the file ends here"};
    return image;
}

}  // namespace kelpor::ihex

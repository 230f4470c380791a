#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ihex/ihex.h"
#include "text/hex.h"
#include "text/number.h"

namespace kelpor::ihex {
namespace {

constexpr std::uint8_t kData = 0x00, kEndOfFile = 0x01, kSegmentBase = 0x02, kStartSegment = 0x03,
                       kLinearBase = 0x04, kStartLinear = 0x05;

// A character for a message: itself in quotes when it is printable, else its code.
std::string shown(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 0x20 && code < 0x7F) return std::string("'") + c + "'";
    if (code == 0x20) return "a blank";
    return "byte " + text::hex_h(code, 2);
}

// "1 byte", "2 bytes".
std::string counted(std::size_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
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

Decoder::Decoder(Place place) : place_(std::move(place)) {}

bool Decoder::feed(std::string_view piece) {
    if (error_) return false;
    for (const char c : piece) {
        if (end_line_ != 0) {
            take_after_end(c);
            continue;
        }
        if (c == '\n') {
            if (!end_line()) return false;
            continue;
        }
        if (held_cr_) {  // not a line end after all
            held_cr_ = false;
            if (!take('\r')) return false;
        }
        if (c == '\r')
            held_cr_ = true;
        else if (!take(c))
            return false;
    }
    return true;
}

bool Decoder::finish() {
    if (error_) return false;
    if ((column_ > 0 || held_cr_) && !end_line()) return false;
    if (end_line_ != 0) return true;
    const std::size_t lines = line_ - 1;
    error_ = lines == 0 ? DecodeError{1, "the file is empty: no end-of-file record"}
                        : DecodeError{lines, "no end-of-file record: the file ends here"};
    return false;
}

bool Decoder::refuse(std::string message) {
    error_ = DecodeError{line_, std::move(message)};
    return false;
}

// After the end-of-file record's line: the lines only counted, up to the first that holds
// more than blanks and 1Ah.
void Decoder::take_after_end(char c) {
    if (ignored_line_ != 0) return;
    if (c == '\n')
        ++line_;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f' && c != '\x1A')
        ignored_line_ = line_;
}

// The line's next character: the colon, then hex digits, two to a byte.
bool Decoder::take(char c) {
    ++column_;
    if (column_ == 1)
        return c == ':' || refuse("the line does not begin with ':' but with " + shown(c));
    const unsigned value = text::digit_value(c);
    if (value > 15)
        return refuse(shown(c) + " is not a hex digit (column " + std::to_string(column_) + ")");
    if (column_ > kLongestLine)
        return refuse("the line runs past column " + std::to_string(kLongestLine) +
                      ", where the longest record ends");
    auto& byte = bytes_[digits_ / 2];
    byte = static_cast<std::uint8_t>(digits_ % 2 == 0 ? value << 4 : byte | value);
    ++digits_;
    return true;
}

// The line is complete: a whole record, which is then applied, or refused.
bool Decoder::end_line() {
    const bool ok = check_record() && apply_record();
    ++line_;
    column_ = 0;
    held_cr_ = false;
    digits_ = 0;
    return ok;
}

// The digits of a complete line as a record: its length and its checksum.
bool Decoder::check_record() {
    const std::size_t size = digits_ / 2;
    if (column_ == 0) return refuse("empty line");
    if (column_ == 1) return refuse("':' and nothing after it");
    if (digits_ % 2 != 0)
        return refuse("an odd number of hex digits (" + std::to_string(digits_) + ")");
    if (size < 5)
        return refuse("too short for a record: " + counted(size, "byte") +
                      ", a record has at least 5");
    if (size != bytes_[0] + 5u)
        return refuse("the record says " + counted(bytes_[0], "data byte") + ", the line holds " +
                      std::to_string(size - 5));
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) sum = static_cast<std::uint8_t>(sum + bytes_[i]);
    const auto checksum = static_cast<std::uint8_t>(0x100 - sum);
    return bytes_[size - 1] == checksum ||
           refuse("checksum is " + text::hex_h(checksum, 2) + ", the record says " +
                  text::hex_h(bytes_[size - 1], 2));
}

// The well-formed record of the line just ended.
bool Decoder::apply_record() {
    const std::uint8_t type = bytes_[3];
    const auto offset = static_cast<std::uint16_t>(bytes_[1] << 8 | bytes_[2]);
    const std::span<const std::uint8_t> data(bytes_.data() + 4, bytes_[0]);
    if (type == kData) {
        if (offset + data.size() > 0x10000)
            return refuse("the record runs past the end of its 64 KB segment: " +
                          counted(data.size(), "byte") + " from offset " + text::hex_h(offset, 4));
        const std::uint32_t start = base_ + offset;
        const auto clash = place_(DataRecord{start, data, line_});
        if (!clash) return true;
        return refuse("address " + text::hex_h(clash->address, 4) + " is given " +
                      text::hex_h(data[clash->address - start], 2) + " here and " +
                      text::hex_h(clash->earlier, 2) + " on line " +
                      std::to_string(clash->earlier_line));
    }
    const auto rule = rule_for(type);
    if (!rule) return refuse("unknown record type " + text::hex_h(type, 2));
    if (data.size() != rule->size)
        return refuse(std::string(rule->name) + " has " + counted(rule->size, "byte") +
                      " of data, this one " + std::to_string(data.size()));
    if (type == kEndOfFile) end_line_ = line_;
    if (type == kSegmentBase) base_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
    if (type == kLinearBase) base_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
    return true;
}

std::variant<Image, DecodeError> decode(std::string_view text) {
    Image image;
    std::vector<Placed> placed;
    Decoder decoder([&](const DataRecord& record) -> std::optional<Clash> {
        if (const auto clash = image.add(record.address, record.bytes))
            return Clash{*clash, image.at(*clash).value_or(0), line_giving(placed, *clash)};
        placed.push_back({record.address, record.bytes.size(), record.line});
        return std::nullopt;
    });
    if (!decoder.feed(text) || !decoder.finish()) return *decoder.error();
    return image;
}

}  // namespace kelpor::ihex

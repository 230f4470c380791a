// The Decoder fed a text in pieces, with records kept by an oracle of its own (each address's
// value and the line that gave it last), for the decoder's tests and its fuzz target: what a
// text decodes to must not depend on where its pieces end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ihex/ihex.h"

namespace kelpor::test {

// The image as runs, or the refusal.
inline std::variant<ihex::Image::Runs, ihex::DecodeError> decode_in_pieces(std::string_view text,
                                                                           std::size_t size) {
    std::map<std::uint32_t, std::pair<std::uint8_t, std::size_t>> kept;  // value, line
    ihex::Decoder decoder([&](const ihex::DataRecord& record) -> std::optional<ihex::Clash> {
        for (std::uint32_t i = 0; i < record.bytes.size(); ++i)
            if (const auto it = kept.find(record.address + i);
                it != kept.end() && it->second.first != record.bytes[i])
                return ihex::Clash{it->first, it->second.first, it->second.second};
        for (std::uint32_t i = 0; i < record.bytes.size(); ++i)
            kept[record.address + i] = {record.bytes[i], record.line};
        return std::nullopt;
    });
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size(); at += size)
        ok = decoder.feed(text.substr(at, size));
    if (!ok || !decoder.finish()) return *decoder.error();
    ihex::Image::Runs runs;
    for (auto run = runs.end(); const auto& [address, given] : kept) {
        if (run == runs.end() || run->first + run->second.size() != address)
            run = runs.emplace(address, std::vector<std::uint8_t>{}).first;
        run->second.push_back(given.first);
    }
    return runs;
}

}  // namespace kelpor::test

// How long an Intel HEX file takes to decode, and how much memory, with its records in
// ascending and in descending address order: through the file service into the flash, as a
// program or compare reads it, and by the codec into a whole image.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kelpor::bench {

// Prints section `number` of the figures for files of `records` 16-byte records, written in
// dir.
void print_ihex_decode(int number, std::size_t records, const std::filesystem::path& dir);

}  // namespace kelpor::bench

// An Intel HEX file read for the program's load: decoded as it is read, line by line, into the
// memory the program reads for, so that neither time nor memory grows with more than the
// file's length and the memory's size (ihex/ihex.h has the rules of the format).
// - The image runs from address 0 up to the highest address given, with FFh where no record
//   gave a byte.
// - A file that does not decode, or holds a record past the memory's end, is refused at its
//   first faulty line, without reading on: "PATH:LINE: what is wrong" on stderr ("N bytes, from
//   ADDRh on, are past the end of the SIZE-byte memory"). A file without data records is noted, and
//   so is text after the end-of-file record, at its first line, where reading stops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelpor::files {

// The image's size from fd's file (read from where fd stands to its end) into memory, nullopt
// when the file cannot be read or does not decode. `interrupted` is asked between the pieces
// the file is read in: when it says so, the read fails at once and stderr gets nothing, as
// the run is ending anyway.
std::optional<std::size_t> read_intel_hex(int fd, const std::string& path,
                                          std::span<std::uint8_t> memory, bool (*interrupted)());

}  // namespace kelpor::files

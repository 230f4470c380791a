#include "files/intel_hex_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "ihex/ihex.h"
#include "sys/posix.h"
#include "sys/report.h"

namespace kelpor::files {
namespace {

// A piece of the file: small enough that a signal is noticed well within a tenth of a second.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

// The data records laid out in the memory; the first that goes past its end is kept.
class Layout {
  public:
    explicit Layout(std::span<std::uint8_t> memory) : memory_(memory), lines_(memory.size()) {}

    // Within the memory the bytes are kept, unless one clashes with an earlier record's.
    std::optional<ihex::Clash> place(const ihex::DataRecord& record) {
        const std::size_t start = std::min<std::uint64_t>(record.address, memory_.size());
        const std::size_t within = std::min(record.bytes.size(), memory_.size() - start);
        for (std::size_t i = 0; i < within; ++i)
            if (lines_[start + i] != 0 && memory_[start + i] != record.bytes[i])
                return ihex::Clash{static_cast<std::uint32_t>(start + i), memory_[start + i],
                                   lines_[start + i]};
        for (std::size_t i = 0; i < within; ++i) {
            memory_[start + i] = record.bytes[i];
            lines_[start + i] = record.line;
        }
        if (within > 0) end_ = std::max(end_, start + within);
        if (within < record.bytes.size() && past_line_ == 0) {
            past_line_ = record.line;
            past_from_ = std::uint64_t{record.address} + within;
            past_count_ = record.bytes.size() - within;
        }
        return std::nullopt;
    }

    // The line of the first record past the memory's end; 0 for none.
    std::size_t past_line() const { return past_line_; }
    std::string past_text() const { return past_the_end(past_count_, past_from_, memory_.size()); }

    // Fills the gaps with FFh and notes a file without data; gives the image's size.
    std::size_t finish(const std::string& path) {
        for (std::size_t at = 0; at < end_; ++at)
            if (lines_[at] == 0) memory_[at] = 0xFF;
        if (end_ == 0) sys::report(path + ": no data records");
        return end_;
    }

  private:
    std::span<std::uint8_t> memory_;
    std::vector<std::size_t> lines_;  // the line that gave each address; 0 for none yet
    std::size_t end_ = 0;             // one past the highest address given
    std::size_t past_line_ = 0;
    std::uint64_t past_from_ = 0;  // that record's first address past the end
    std::size_t past_count_ = 0;   // and how many of its bytes are
};

// The file's first fault, whichever line it is on: a record past the memory's end, or what the
// decode refused; false for none.
bool report_fault(const std::string& path, const Layout& layout, const ihex::Decoder& decoder) {
    const auto& error = decoder.error();
    const std::size_t past = layout.past_line();
    if (past != 0 && (!error || error->line > past)) {
        sys::report(path + ":" + std::to_string(past) + ": " + layout.past_text());
        return true;
    }
    if (!error) return false;
    sys::report(path + ":" + std::to_string(error->line) + ": " + error->message);
    return true;
}

}  // namespace

std::optional<std::size_t> read_intel_hex(int fd, const std::string& path,
                                          std::span<std::uint8_t> memory, bool (*interrupted)()) {
    Layout layout(memory);
    ihex::Decoder decoder([&](const ihex::DataRecord& record) { return layout.place(record); });
    std::vector<char> piece(kPieceSize);
    for (;;) {
        if (interrupted()) return std::nullopt;
        const auto done = sys::read_fully(fd, piece.data(), piece.size());
        if (!done) {
            sys::report(path + ": " + sys::errno_text(errno));
            return std::nullopt;
        }
        decoder.feed(std::string_view(piece.data(), *done));
        // What follows a line the decode ignores is not read, nor what follows a fault.
        const bool more = *done == piece.size() && decoder.ignored_line() == 0 &&
                          layout.past_line() == 0 && !decoder.error();
        if (!more && !decoder.error()) decoder.finish();
        if (report_fault(path, layout, decoder)) return std::nullopt;
        if (more) continue;
        if (const std::size_t line = decoder.ignored_line(); line != 0)
            sys::report(path + ":" + std::to_string(line) +
                        ": this line and the rest are ignored: they follow the end-of-file "
                        "record (line " +
                        std::to_string(decoder.end_record_line()) + ")");
        return layout.finish(path);
    }
}

}  // namespace kelpor::files

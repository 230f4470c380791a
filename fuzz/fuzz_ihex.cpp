// Fuzzes the Intel HEX decoder with any text. The sanitizers watch that it never reads or
// writes out of bounds; beyond that, every accepted file must give an image of separate runs
// that re-encodes to text decoding to the same image (and so must the image laid out from
// address 0 in a memory), every refusal must name a line of the text and say why, and the text
// fed a byte at a time, as a file is read in pieces, must decode exactly as the whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ihex/ihex.h"
#include "piecewise_decode.h"

namespace {

using namespace kelpor;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "KELPOR fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The lines of the text: a last line without its line end counts, an empty text has none.
std::size_t line_count(std::string_view text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines + (!text.empty() && !text.ends_with('\n') ? 1 : 0);
}

void check_runs(const ihex::Image& image) {
    std::uint64_t previous_end = 0;
    bool first = true;
    for (const auto& [start, bytes] : image.runs()) {
        if (bytes.empty()) fail("an empty run");
        if (!first && start <= previous_end) fail("runs that overlap or touch");
        previous_end = start + bytes.size();
        first = false;
    }
}

void check_round_trip(const std::string& text, const ihex::Image& expected, const char* what) {
    const auto again = ihex::decode(text);
    if (const auto* error = std::get_if<ihex::DecodeError>(&again))
        fail(std::string(what) + " is refused at line " + std::to_string(error->line) + ": " +
             error->message);
    if (std::get<ihex::Image>(again) != expected) fail(std::string(what) + " decodes otherwise");
}

void check_pieces(std::string_view text,
                  const std::variant<ihex::Image, ihex::DecodeError>& whole) {
    const auto pieces = test::decode_in_pieces(text, 1);
    const auto* error = std::get_if<ihex::DecodeError>(&whole);
    const auto* piece_error = std::get_if<ihex::DecodeError>(&pieces);
    if (error && piece_error) {
        if (error->line != piece_error->line || error->message != piece_error->message)
            fail("in pieces refused at line " + std::to_string(piece_error->line) + ": " +
                 piece_error->message + ", whole at line " + std::to_string(error->line) + ": " +
                 error->message);
    } else if (error || piece_error) {
        fail(std::string("refused ") + (error ? "whole" : "in pieces") + " only");
    } else if (std::get<ihex::Image>(whole).runs() != std::get<ihex::Image::Runs>(pieces)) {
        fail("in pieces decodes otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = ihex::decode(text);
    check_pieces(text, decoded);
    if (const auto* error = std::get_if<ihex::DecodeError>(&decoded)) {
        const std::size_t lines = std::max<std::size_t>(line_count(text), 1);
        if (error->line < 1 || error->line > lines)
            fail("a refusal at line " + std::to_string(error->line) + " of " +
                 std::to_string(lines));
        if (error->message.empty()) fail("a refusal that says nothing");
        return 0;
    }
    const auto& image = std::get<ihex::Image>(decoded);
    check_runs(image);
    check_round_trip(ihex::encode(image), image, "the re-encoded image");

    // The first 8 KB as the program gets them: FFh where nothing was given.
    std::vector<std::uint8_t> memory(std::min<std::uint64_t>(image.end(), 8192), 0xFF);
    image.copy_to(memory);
    ihex::Image laid_out;
    if (laid_out.add(0, memory)) fail("a conflict within one run");
    check_round_trip(ihex::encode(std::span<const std::uint8_t>(memory)), laid_out,
                     "the memory encoded");
    return 0;
}

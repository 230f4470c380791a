#include "files/image_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <span>
#include <string>
#include <string_view>

#include "files/intel_hex_file.h"
#include "ihex/ihex.h"
#include "sys/interrupt.h"
#include "sys/posix.h"
#include "sys/report.h"
#include "text/hex.h"
#include "text/number.h"

namespace kelpor::files {
namespace {

// A file that begins with ':' and a hex digit starts like a record. One that cannot be read
// here is left to the read, which fails the same way for any file.
bool begins_like_record(int fd) {
    char start[2];
    if (::pread(fd, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) return false;
    return start[0] == ':' && text::digit_value(start[1]) < 16;
}

bool signal_pending() { return sys::pending_interrupt() != 0; }

// A raw image that goes on past the memory (`memory` bytes, all read) is cut there, and the
// user is told, as for an Intel HEX image.
void note_raw_left_out(int fd, const std::string& name, std::uint16_t memory) {
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd, &st) != 0 || st.st_size <= at) return;
    sys::report(name + ": " +
                past_the_end(static_cast<std::uint64_t>(st.st_size - at),
                             static_cast<std::uint64_t>(at), memory) +
                " and left out");
}

// A name that says Intel HEX: .hex, .ihx or .ihex, in any case.
bool named_like_intel_hex(std::string_view name) {
    for (const std::string_view suffix : {".hex", ".ihx", ".ihex"})
        if (name.size() > suffix.size() &&
            std::equal(
                suffix.begin(), suffix.end(), name.end() - suffix.size(),
                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
    return false;
}

}  // namespace

std::string past_the_end(std::uint64_t count, std::uint64_t from, std::size_t memory) {
    const std::string at = text::hex_h(from, 4);
    return (count == 1 ? "1 byte, at " + at + ", is"
                       : std::to_string(count) + " bytes, from " + at + " on, are") +
           " past the end of the " + std::to_string(memory) + "-byte memory";
}

ImageFiles::ImageFiles(ImageFormat format, bool (*interrupted)())
    : format_(format), interrupted_(interrupted ? interrupted : signal_pending) {}

std::optional<std::uint16_t> ImageFiles::add(DosFile file, bool intel_hex) {
    for (std::uint32_t tried = 0; tried <= 0xFFFF; ++tried) {
        const std::uint16_t handle = next_handle_;
        next_handle_ =
            next_handle_ == 0xFFFF ? kFirstHandle : static_cast<std::uint16_t>(next_handle_ + 1);
        if (handle >= kFirstHandle && !images_.contains(handle)) {
            images_.emplace(handle, Image{std::move(file), intel_hex, false, {}});
            return handle;
        }
    }
    sys::report(file.name() + ": " + sys::errno_text(EMFILE));
    return std::nullopt;
}

std::optional<std::uint16_t> ImageFiles::open(const char* name) {
    auto file = files_.open(name);
    if (!file) return std::nullopt;
    const bool intel_hex = format_ == ImageFormat::IntelHex ||
                           (format_ == ImageFormat::Detect && begins_like_record(file->fd()));
    return add(std::move(*file), intel_hex);
}

std::optional<std::uint16_t> ImageFiles::create(const char* name) {
    auto file = files_.create(name);
    if (!file) return std::nullopt;
    return add(std::move(*file), format_ == ImageFormat::IntelHex);
}

std::optional<std::uint16_t> ImageFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                              std::uint16_t count) {
    const auto it = images_.find(handle);
    if (it == images_.end()) return std::nullopt;
    Image& image = it->second;
    const bool opened = !image.file.created();
    if (image.intel_hex && opened) return read_intel_hex(image, buffer, count);
    const auto done = image.file.read(buffer, count);
    if (done == count && opened) note_raw_left_out(image.file.fd(), image.file.name(), count);
    return done;
}

std::optional<std::uint16_t> ImageFiles::write(std::uint16_t handle, const std::uint8_t* buffer,
                                               std::uint16_t count) {
    const auto it = images_.find(handle);
    if (it == images_.end()) return std::nullopt;
    Image& image = it->second;
    if (!image.intel_hex || !image.file.created()) return image.file.write(buffer, count);
    image.written.insert(image.written.end(), buffer, buffer + count);
    return count;
}

// A raw read into a file named like Intel HEX, the format not given: the user hears what the
// file holds once it is in place. A file that is not put in place is dropped, its target as it
// was.
bool ImageFiles::close(std::uint16_t handle) {
    const auto it = images_.find(handle);
    if (it == images_.end()) return false;
    Image image = std::move(it->second);
    images_.erase(it);
    const bool created = image.file.created();
    const bool encode = image.intel_hex && created;
    const std::string name = image.file.name();
    const bool raw_as_hex =
        created && !encode && format_ == ImageFormat::Detect && named_like_intel_hex(name);
    if (encode && !write_intel_hex(image)) return false;
    if (!image.file.put_in_place()) return false;
    if (raw_as_hex) sys::report(name + " holds raw bytes, not Intel HEX: --ihex writes Intel HEX");
    return true;
}

std::optional<std::uint16_t> ImageFiles::read_intel_hex(Image& image, std::uint8_t* buffer,
                                                        std::uint16_t count) {
    if (image.served) return 0;
    image.served = true;
    const auto size = files::read_intel_hex(image.file.fd(), image.file.name(),
                                            std::span(buffer, count), interrupted_);
    if (!size) return std::nullopt;
    return static_cast<std::uint16_t>(*size);
}

// The whole image as text, written in pieces a 16-bit count holds.
bool ImageFiles::write_intel_hex(Image& image) {
    const std::string text = ihex::encode(image.written);
    for (std::string_view rest = text; !rest.empty();) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(rest.size(), 0x8000));
        const auto done =
            image.file.write(reinterpret_cast<const std::uint8_t*>(rest.data()), piece);
        if (done != piece) return false;
        rest.remove_prefix(piece);
    }
    return true;
}

}  // namespace kelpor::files

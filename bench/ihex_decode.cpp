#include "ihex_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "ihex/ihex.h"

namespace kelpor::bench {
namespace {

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 where there is none.
long status_kb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return 0;
}

// How long `work` takes, in seconds, and how far the resident set grew above where it stood
// (the peak, VmHWM, reset first), in MB; -1 where the peak cannot be reset.
struct Cost {
    double seconds = 0;
    double peak_mb = -1;
};

template <typename Work>
Cost cost_of(Work&& work) {
    Cost cost;
    std::ofstream clear("/proc/self/clear_refs");
    const bool reset = static_cast<bool>(clear << "5" << std::flush);
    const long before = status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    work();
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reset) cost.peak_mb = static_cast<double>(status_kb("VmHWM") - before) / 1024;
    return cost;
}

bool never_interrupted() { return false; }

// The file decoded: an image of `records` records of 16 bytes from address 0 (each byte its
// address's low byte mixed with its third, so that no two 64 KB segments are alike), written
// by the codec's record writer segment by segment, each after its extended linear address
// record, the lowest or the highest address first. Where `wrap` is not 0 the addresses go
// round below it, as a file the size of the flash's must.
std::string counting_file(std::size_t records, bool descending, std::uint64_t wrap = 0) {
    const std::size_t per_segment = 0x10000 / 16;
    const std::size_t segments = (records + per_segment - 1) / per_segment;
    std::string text;
    text.reserve(records * 44 + segments * 16 + 16);
    for (std::size_t s = 0; s < segments; ++s) {
        const std::size_t segment = descending ? segments - 1 - s : s;
        const std::size_t upper_bits = wrap == 0 ? segment : 0;
        const std::uint8_t upper[] = {static_cast<std::uint8_t>(upper_bits >> 8),
                                      static_cast<std::uint8_t>(upper_bits & 0xFF)};
        text += ihex::record(0x04, 0, upper);
        const std::size_t first = segment * per_segment;
        const std::size_t count = std::min(per_segment, records - first);
        for (std::size_t r = 0; r < count; ++r) {
            std::uint64_t address = 16 * (first + (descending ? count - 1 - r : r));
            if (wrap != 0) address %= wrap;
            std::array<std::uint8_t, 16> data{};
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>((address + i) ^ (address + i) >> 16);
            text += ihex::record(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data);
        }
    }
    return text + ihex::record(0x01, 0, {});
}

// Standard error away for the while, for the service's notes.
class QuietStderr {
  public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

}  // namespace

void print_ihex_decode(int number, std::size_t records, const std::filesystem::path& dir) {
    std::fprintf(stderr, "Intel HEX decoding...\n");
    std::printf("%d. Decoding Intel HEX files of %zu records of 16 bytes, lowest or highest\n",
                number, records);
    std::printf("   address first: through the file service into the 8192-byte flash, as a\n");
    std::printf("   program reads it (the addresses round and round the flash), and by the\n");
    std::printf("   codec into a whole image; seconds, and the growth of the resident set\n");
    std::printf("   over the decode (its peak, VmHWM) in MB\n");
    std::printf("   %-11s %8s %11s %12s %9s %10s\n", "order", "file_MB", "service_s", "service_MB",
                "codec_s", "codec_MB");
    for (const bool descending : {false, true}) {
        const std::string text = counting_file(records, descending);
        const auto path = dir / "DECODE.HEX";
        std::ofstream(path, std::ios::binary) << counting_file(records, descending, 8192);
        const Cost service = cost_of([&] {
            const QuietStderr quiet;
            files::ImageFiles files(files::ImageFormat::IntelHex, never_interrupted);
            std::vector<std::uint8_t> flash(8192);
            if (const auto handle = files.open(path.c_str())) {
                files.read(*handle, flash.data(), 8192);
                files.close(*handle);
            }
        });
        const Cost codec = cost_of([&] { ihex::decode(text); });
        std::printf("   %-11s %8.1f %11.3f %12.2f %9.3f %10.2f\n",
                    descending ? "descending" : "ascending", static_cast<double>(text.size()) / 1e6,
                    service.seconds, service.peak_mb, codec.seconds, codec.peak_mb);
        std::filesystem::remove(path);
    }
    std::printf("\n");
}

}  // namespace kelpor::bench

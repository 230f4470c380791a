#include "ihex_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hex_text.h"
#include "host/image_files.h"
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

// Standard error away for the while, for the service's note of the bytes past the flash.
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
    std::printf("   program reads it, and by the codec into a whole image; seconds, and the\n");
    std::printf("   growth of the resident set over the decode (its peak, VmHWM) in MB\n");
    std::printf("   %-11s %8s %11s %12s %9s %10s\n", "order", "file_MB", "service_s", "service_MB",
                "codec_s", "codec_MB");
    for (const test::Order order : {test::Order::Ascending, test::Order::Descending}) {
        const std::string text = test::counting_hex(records, order);
        const auto path = dir / "DECODE.HEX";
        std::ofstream(path, std::ios::binary) << text;
        const Cost service = cost_of([&] {
            const QuietStderr quiet;
            host::ImageFiles files(host::ImageFormat::IntelHex, never_interrupted);
            std::vector<std::uint8_t> flash(8192);
            if (const auto handle = files.open(path.c_str())) {
                files.read(*handle, flash.data(), 8192);
                files.close(*handle);
            }
        });
        const Cost codec = cost_of([&] { ihex::decode(text); });
        std::printf("   %-11s %8.1f %11.3f %12.2f %9.3f %10.2f\n",
                    order == test::Order::Ascending ? "ascending" : "descending",
                    static_cast<double>(text.size()) / 1e6, service.seconds, service.peak_mb,
                    codec.seconds, codec.peak_mb);
        std::filesystem::remove(path);
    }
    std::printf("\n");
}

}  // namespace kelpor::bench

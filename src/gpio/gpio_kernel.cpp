#include "gpio/gpio_kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "text/number.h"

namespace kelpor::gpio {
namespace {

// "gpiochip12": 12; anything else: -1.
long chip_number(std::string_view name) {
    constexpr std::string_view kPrefix = "gpiochip";
    if (!name.starts_with(kPrefix)) return -1;
    const auto number = text::parse_number(name.substr(kPrefix.size()));
    if (!number || *number == text::kBeyondRange) return -1;
    return static_cast<long>(*number);
}

int ioctl_result(int result) { return result == 0 ? 0 : errno; }

class LinuxGpioKernel final : public GpioKernel {
  public:
    std::vector<std::string> chip_paths() override {
        std::vector<std::pair<long, std::string>> chips;
        if (DIR* dev = ::opendir("/dev")) {
            while (const dirent* entry = ::readdir(dev))
                if (const long n = chip_number(entry->d_name); n >= 0)
                    chips.emplace_back(n, std::string("/dev/") + entry->d_name);
            ::closedir(dev);
        }
        std::sort(chips.begin(), chips.end());
        std::vector<std::string> paths;
        paths.reserve(chips.size());
        for (auto& chip : chips) paths.push_back(std::move(chip.second));
        return paths;
    }

    int open_chip(const std::string& path, int& chip) override {
        chip = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return chip >= 0 ? 0 : errno;
    }

    int chip_info(int chip, gpiochip_info& info) override {
        return ioctl_result(::ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info));
    }

    int line_info(int chip, gpio_v2_line_info& info) override {
        return ioctl_result(::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info));
    }

    int request_lines(int chip, gpio_v2_line_request& request) override {
        return ioctl_result(::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request));
    }

    int set_values(int lines, gpio_v2_line_values& values) override {
        return ioctl_result(::ioctl(lines, GPIO_V2_LINE_SET_VALUES_IOCTL, &values));
    }

    int get_values(int lines, gpio_v2_line_values& values) override {
        return ioctl_result(::ioctl(lines, GPIO_V2_LINE_GET_VALUES_IOCTL, &values));
    }

    void close(int fd) override { ::close(fd); }
};

}  // namespace

GpioKernel& linux_gpio_kernel() {
    static LinuxGpioKernel kernel;
    return kernel;
}

}  // namespace kelpor::gpio

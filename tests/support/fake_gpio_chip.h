// A GPIO chip as the kernel's character device shows it through uAPI v2 (<linux/gpio.h>), for
// the GPIO port's unit tests and the stand-in for /dev/gpiochip0: chip and line information,
// one line request at a time, checked as the kernel checks it (padding and unused attributes
// zero, valid flags, offsets on the chip, lines not held), and the values set and read
// through it. Descriptors are the caller's business.
//
// An output reads what it drives. An input reads what drives it (drive), and where nothing
// does, its bias: high with the pull-up, low otherwise.
#pragma once

#include <linux/gpio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelpor::test {

class FakeGpioChip {
  public:
    struct Line {
        bool used = false;
        std::string consumer;
        std::uint64_t flags = 0;  // as the request configured it (direction, bias)
        bool value = false;       // the level driven, for an output
        bool changed = false;     // driven to another level since it was requested
    };

    FakeGpioChip(std::string name, std::string label, std::uint32_t lines)
        : name_(std::move(name)), label_(std::move(label)), lines_(lines) {}

    // The line is held by someone else, as the SPI driver holds its pins.
    void hold(std::uint32_t offset, std::string consumer) {
        lines_[offset].used = true;
        lines_[offset].consumer = std::move(consumer);
    }

    // What drives an input line; nullopt leaves it to the bias.
    std::function<std::optional<bool>(std::uint32_t offset)> drive;
    // Called after a set that went through, with the lines it set.
    std::function<void(const std::vector<std::uint32_t>& offsets)> on_set;

    gpiochip_info info() const {
        gpiochip_info info{};
        copy_text(info.name, name_);
        copy_text(info.label, label_);
        info.lines = static_cast<std::uint32_t>(lines_.size());
        return info;
    }

    int line_info(gpio_v2_line_info& info) const {
        if (!zero(info.padding, sizeof info.padding)) return EINVAL;
        if (info.offset >= lines_.size()) return EINVAL;
        const std::uint32_t offset = info.offset;
        const Line& line = lines_[offset];
        info = {};
        info.offset = offset;
        copy_text(info.consumer, line.consumer);
        info.flags = line.flags | (line.used ? GPIO_V2_LINE_FLAG_USED : 0);
        if ((info.flags & (GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT)) == 0)
            info.flags |= GPIO_V2_LINE_FLAG_INPUT;
        return 0;
    }

    int request(const gpio_v2_line_request& request) {
        if (request.num_lines == 0 || request.num_lines > GPIO_V2_LINES_MAX) return EINVAL;
        if (!zero(request.padding, sizeof request.padding)) return EINVAL;
        if (const int error = check_config(request.config, request.num_lines)) return error;
        for (std::uint32_t i = 0; i < request.num_lines; ++i)
            if (request.offsets[i] >= lines_.size()) return EINVAL;
        for (std::uint32_t i = 0; i < request.num_lines; ++i) {
            const std::uint32_t offset = request.offsets[i];
            const auto* first = request.offsets;
            if (lines_[offset].used || std::find(first, first + i, offset) != first + i)
                return EBUSY;
        }
        const std::string consumer(request.consumer,
                                   strnlen(request.consumer, sizeof request.consumer));
        requested_.assign(request.offsets, request.offsets + request.num_lines);
        for (std::uint32_t i = 0; i < request.num_lines; ++i) {
            Line& line = lines_[request.offsets[i]];
            line = {true, consumer, line_flags(request.config, i), initial_value(request.config, i),
                    false};
        }
        return 0;
    }

    int set_values(const gpio_v2_line_values& values) {
        std::vector<std::uint32_t> offsets;
        for (std::size_t i = 0; i < requested_.size(); ++i) {
            if ((values.mask & bit(i)) == 0) continue;
            if ((lines_[requested_[i]].flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0) return EPERM;
            offsets.push_back(requested_[i]);
        }
        if (offsets.empty()) return EINVAL;
        for (std::size_t i = 0; i < requested_.size(); ++i) {
            if ((values.mask & bit(i)) == 0) continue;
            Line& line = lines_[requested_[i]];
            const bool value = (values.bits & bit(i)) != 0;
            line.changed = line.changed || value != line.value;
            line.value = value;
        }
        if (on_set) on_set(offsets);
        return 0;
    }

    int get_values(gpio_v2_line_values& values) const {
        std::uint64_t bits = 0;
        bool any = false;
        for (std::size_t i = 0; i < requested_.size(); ++i) {
            if ((values.mask & bit(i)) == 0) continue;
            any = true;
            if (level(requested_[i])) bits |= bit(i);
        }
        if (!any) return EINVAL;
        values.bits = bits;
        return 0;
    }

    // The request was closed: its lines are free again, and inputs.
    void release() {
        for (const std::uint32_t offset : requested_) lines_[offset] = {};
        requested_.clear();
    }

    // The request's lines in its order; empty while there is none.
    const std::vector<std::uint32_t>& requested() const { return requested_; }
    const Line& line(std::uint32_t offset) const { return lines_.at(offset); }

    bool level(std::uint32_t offset) const {
        const Line& line = lines_.at(offset);
        if (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) return line.value;
        if (drive)
            if (const auto driven = drive(offset)) return *driven;
        return (line.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) != 0;
    }

  private:
    static std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }

    static bool zero(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    }

    template <std::size_t N>
    static void copy_text(char (&field)[N], const std::string& text) {
        std::memset(field, 0, N);
        std::memcpy(field, text.data(), std::min(text.size(), N - 1));
    }

    static std::uint64_t line_flags(const gpio_v2_line_config& config, std::uint32_t i) {
        for (std::uint32_t a = 0; a < config.num_attrs; ++a)
            if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS &&
                (config.attrs[a].mask & bit(i)) != 0)
                return config.attrs[a].attr.flags;
        return config.flags;
    }

    static bool initial_value(const gpio_v2_line_config& config, std::uint32_t i) {
        for (std::uint32_t a = 0; a < config.num_attrs; ++a)
            if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES &&
                (config.attrs[a].mask & bit(i)) != 0)
                return (config.attrs[a].attr.values & bit(i)) != 0;
        return false;
    }

    static int check_flags(std::uint64_t flags) {
        constexpr std::uint64_t kKnown =
            GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
            GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING |
            GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE |
            GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
            GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME;
        constexpr std::uint64_t kDirection = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
        constexpr std::uint64_t kDrive =
            GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
        constexpr std::uint64_t kEdge =
            GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
        constexpr std::uint64_t kBias = GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                        GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                        GPIO_V2_LINE_FLAG_BIAS_DISABLED;
        const auto count = [](std::uint64_t bits) { return __builtin_popcountll(bits); };
        if ((flags & ~kKnown) != 0 || count(flags & kDirection) > 1 || count(flags & kDrive) > 1 ||
            count(flags & kBias) > 1)
            return EINVAL;
        if ((flags & kDrive) && !(flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
        if ((flags & kEdge) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
        if ((flags & kBias) && !(flags & kDirection)) return EINVAL;
        return 0;
    }

    static int check_config(const gpio_v2_line_config& config, std::uint32_t num_lines) {
        if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) return EINVAL;
        if (!zero(config.padding, sizeof config.padding)) return EINVAL;
        for (std::uint32_t a = 0; a < config.num_attrs; ++a)
            if (config.attrs[a].attr.padding != 0) return EINVAL;
        const std::size_t unused = GPIO_V2_LINE_NUM_ATTRS_MAX - config.num_attrs;
        if (!zero(&config.attrs[config.num_attrs], unused * sizeof config.attrs[0])) return EINVAL;
        for (std::uint32_t i = 0; i < num_lines; ++i)
            if (const int error = check_flags(line_flags(config, i))) return error;
        return 0;
    }

    std::string name_;
    std::string label_;
    std::vector<Line> lines_;
    std::vector<std::uint32_t> requested_;
};

}  // namespace kelpor::test

// The GPIO port's kernel calls answered by fake chips (tests/support/fake_gpio_chip.h), with
// failures to order, a log of the calls that change something and a count of what is open.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_gpio_chip.h"
#include "gpio/gpio_kernel.h"

namespace kelpor::test {

class FakeKernel final : public gpio::GpioKernel {
  public:
    // A set as the chip got it: the lines it set (by offset) and those of them set high.
    struct Set {
        std::vector<std::uint32_t> lines;
        std::vector<std::uint32_t> high;
        bool operator==(const Set&) const = default;
    };

    FakeGpioChip& add_chip(const std::string& path, const std::string& label, std::uint32_t lines) {
        return chips_.try_emplace(path, path.substr(path.rfind('/') + 1), label, lines)
            .first->second;
    }
    FakeGpioChip& chip(const std::string& path) { return chips_.at(path); }

    std::map<std::string, int> open_errors;  // by path: what open fails with
    int info_error = 0, request_error = 0, set_error = 0, get_error = 0;

    std::vector<std::string> log;      // "request", "set", "close request", "close chip"
    std::function<void()> on_granted;  // told last of a line request that was granted
    std::vector<Set> sets;
    int gets = 0;
    std::size_t open_count() const { return open_.size(); }

    std::vector<std::string> chip_paths() override {
        std::vector<std::string> paths;
        for (const auto& [path, chip] : chips_) paths.push_back(path);
        for (const auto& [path, error] : open_errors)
            if (!chips_.contains(path)) paths.push_back(path);
        return paths;
    }

    int open_chip(const std::string& path, int& fd) override {
        if (const auto error = open_errors.find(path); error != open_errors.end())
            return error->second;
        if (!chips_.contains(path)) return ENOENT;
        fd = next_fd_++;
        open_[fd] = {path, false};
        return 0;
    }

    int chip_info(int fd, gpiochip_info& info) override {
        if (info_error) return info_error;
        info = chip_of(fd).info();
        return 0;
    }

    int line_info(int fd, gpio_v2_line_info& info) override { return chip_of(fd).line_info(info); }

    int request_lines(int fd, gpio_v2_line_request& request) override {
        log.push_back("request");
        if (request_error) return request_error;
        if (const int error = chip_of(fd).request(request)) return error;
        request.fd = next_fd_++;
        open_[request.fd] = {open_.at(fd).path, true};
        if (on_granted) on_granted();
        return 0;
    }

    int set_values(int fd, gpio_v2_line_values& values) override {
        log.push_back("set");
        if (set_error) return set_error;
        FakeGpioChip& chip = request_of(fd);
        if (const int error = chip.set_values(values)) return error;
        Set set;
        for (std::size_t i = 0; i < chip.requested().size(); ++i) {
            if ((values.mask >> i & 1) == 0) continue;
            set.lines.push_back(chip.requested()[i]);
            if (values.bits >> i & 1) set.high.push_back(chip.requested()[i]);
        }
        sets.push_back(set);
        return 0;
    }

    int get_values(int fd, gpio_v2_line_values& values) override {
        ++gets;
        if (get_error) return get_error;
        return request_of(fd).get_values(values);
    }

    void close(int fd) override {
        const Open& open = open_.at(fd);
        log.push_back(open.request ? "close request" : "close chip");
        if (open.request) chips_.at(open.path).release();
        open_.erase(fd);
    }

  private:
    struct Open {
        std::string path;
        bool request = false;
    };

    FakeGpioChip& chip_of(int fd) { return chips_.at(open_.at(fd).path); }
    FakeGpioChip& request_of(int fd) {
        EXPECT_TRUE(open_.at(fd).request) << "a line call on a chip descriptor";
        return chip_of(fd);
    }

    std::map<std::string, FakeGpioChip> chips_;
    std::map<int, Open> open_;
    int next_fd_ = 100;
};

}  // namespace kelpor::test

// A symbolic link that a thread of its own points at one target and then the other, as fast as
// it can, until it goes away: each flip a new link renamed over the old one, so that the path is
// always a link to one of the two. For the tests of a check and a write that must be about one
// file.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace kelpor::test {

class LinkFlipper {
  public:
    LinkFlipper(std::string link, std::string first, std::string second)
        : link_(std::move(link)), targets_{std::move(first), std::move(second)} {
        flip(0);
        thread_ = std::thread([this] {
            for (std::size_t i = 1; !stop_; i ^= 1) {
                flip(i);
                ++flips_;
            }
        });
    }
    ~LinkFlipper() {
        stop_ = true;
        thread_.join();
    }
    LinkFlipper(const LinkFlipper&) = delete;
    LinkFlipper& operator=(const LinkFlipper&) = delete;

    long flips() const { return flips_; }

  private:
    void flip(std::size_t target) const {
        const std::string next = link_ + ".next";
        ::unlink(next.c_str());
        if (::symlink(targets_[target].c_str(), next.c_str()) == 0)
            ::rename(next.c_str(), link_.c_str());
    }

    std::string link_;
    std::string targets_[2];
    std::atomic<bool> stop_{false};
    std::atomic<long> flips_{0};
    std::thread thread_;
};

}  // namespace kelpor::test

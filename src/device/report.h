// A word to the user from outside the program: one line on stderr, "kelpor: " and the
// message. The host and the devices report this way; the console (stdout) carries only what
// the program prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kelpor::device {

void report(std::string_view message);

// A device's failures during a run, of which only the first is reported ("NAME: WHAT failed:
// errno text"): the run goes on, and what the program reads back then shows the fault.
class FirstFailure {
  public:
    explicit FirstFailure(std::string name) : name_(std::move(name)) {}
    void report(const char* what, int error);

  private:
    std::string name_;
    bool reported_ = false;
};

}  // namespace kelpor::device

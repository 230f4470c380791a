// Catching the end of a run: the code a routine, or the whole program, ended with through
// exit_program (ProgramExit), or nullopt when it returned.
#pragma once

#include <optional>
#include <utility>

#include "platform/platform.h"

namespace kelpor::test {

template <typename Call>
std::optional<int> exit_code_of(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

}  // namespace kelpor::test

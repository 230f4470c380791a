// The parts the simulated chip can be: the AT89S8252 (the default), the AT89S51 and the
// AT89S52. A chip's state file records its part; a part's model (sim/part_model.h) says how
// it takes its instructions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpor::sim {

enum class Part : std::uint8_t { at89s8252, at89s51, at89s52 };

inline constexpr Part kParts[] = {Part::at89s8252, Part::at89s51, Part::at89s52};

// "AT89S8252", as the data sheets write it.
std::string_view part_name(Part part);
// The part a name gives, in any case ("at89s52", "AT89S52"); none for another name.
std::optional<Part> part_named(std::string_view name);
// "at89s8252, at89s51 or at89s52", for help and refusals.
std::string part_name_list();

}  // namespace kelpor::sim

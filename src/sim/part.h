// The parts the simulated chip can be, found from one table (part.cpp) of the models, each
// written from its data sheet in a file of its own (sim/part_model.h): the AT89S8252 (the
// default), the AT89S51 and the AT89S52. A chip's state file records its part by the model's
// name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelpor::sim {

struct PartModel;

// Every simulated part, the AT89S8252 first: a chip made without a part named is one.
std::span<const PartModel* const> part_models();
const PartModel& default_model();
// The part a name gives, in any case ("at89s52", "AT89S52"); nullptr for another name.
const PartModel* model_named(std::string_view name);
// The largest code flash of any part.
std::size_t largest_code_size();
// "at89s8252, at89s51 or at89s52", for help and refusals.
std::string part_name_list();
// "AT89S8252, AT89S51 or AT89S52", as a text names them.
std::string part_names();

}  // namespace kelpor::sim

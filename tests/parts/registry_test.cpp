// The one table of parts against the simulated parts, which are written from the data sheets
// apart from it: every row the program programs has its simulated chip, found by the row's name,
// and the two agree on what both say. A row and a model that disagree are a fault in one of
// them; a row without a model is a part the tests cannot hold the program to.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "parts/parts.h"
#include "sim/part.h"
#include "sim/part_model.h"
#include "text/names.h"

namespace kelpor {
namespace {

TEST(Registry, EachRowHasItsSimulatedChipOfTheSameMemoriesAndFrame) {
    for (const parts::Part& row : parts::all_parts()) {
        SCOPED_TRACE(std::string(row.name));
        const sim::PartModel* model = sim::model_named(row.name);
        ASSERT_NE(model, nullptr) << "no simulated part of the row's name";
        EXPECT_EQ(model->name, row.name) << "the data sheets' spelling";
        EXPECT_EQ(model->code_size, row.flash.size);
        EXPECT_EQ(model->data_size, row.eeprom.size);
        EXPECT_EQ(model->instruction_bytes, parts::instruction_length(row));
        EXPECT_EQ(model->times.reset_settle_us, row.reset_settle_us);
        EXPECT_EQ(model->times.reset_settle_clocks, row.reset_settle_clocks);
        EXPECT_EQ(model->times.min_sck_phase_clocks, row.min_sck_phase_clocks);
        EXPECT_EQ(model->times.max_xtal_hz, row.max_xtal_hz);
    }
}

// Names are told apart in any case of their letters, as --chip= and part= take them; a chip
// made without a part named is the part a run programs without one.
TEST(Registry, EachPartIsNamedOnceAndBothTablesDefaultToTheSame) {
    const auto rows = parts::all_parts();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(parts::part_named(parts::option_name(rows[i])), &rows[i]);
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_FALSE(text::same_name(rows[i].name, rows[j].name)) << rows[j].name;
    }
    EXPECT_EQ(&parts::default_part(), &rows.front());
    EXPECT_EQ(sim::default_model().name, parts::default_part().name);
}

}  // namespace
}  // namespace kelpor

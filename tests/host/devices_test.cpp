// What the host puts behind LPT1 to LPT4: the port table's bases, chosen once for all ports.
#include "host/devices.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace kelpor::host {
namespace {

using Choices = std::array<std::optional<std::string>, 4>;
using Bases = std::array<std::uint16_t, 4>;

struct BasesCase {
    const char* what;
    Choices choices;  // "MISSING/" stands for a directory that does not exist
    Bases bases;
};

void PrintTo(const BasesCase& c, std::ostream* os) { *os << c.what; }

const BasesCase kBasesCases[] = {
    {"each its conventional base", {"sim", "sim", "sim", "sim"}, {0x378, 0x278, 0x3BC, 0x2BC}},
    {"none is absent", {"none", "sim", "none", "sim"}, {0, 0x278, 0, 0x2BC}},
    {"a device that fails to open is absent",
     {"sim:MISSING/c.sim", "sim", "none", "none"},
     {0, 0x278, 0, 0}},
};

class PortBases : public ::testing::TestWithParam<BasesCase> {};

TEST_P(PortBases, AreThoseOfTheOpenPorts) {
    const BasesCase& c = GetParam();
    test::TempDir dir;
    Choices choices = c.choices;
    for (auto& choice : choices)
        if (choice && choice->find("MISSING/") != std::string::npos)
            choice->replace(choice->find("MISSING/"), 8, dir.path("missing") + "/");
    const PortTable table = open_ports(choices);
    EXPECT_EQ(table.bases, c.bases);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(table.devices[i] != nullptr, c.bases[i] != 0) << "LPT" << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Choices, PortBases, ::testing::ValuesIn(kBasesCases));

}  // namespace
}  // namespace kelpor::host

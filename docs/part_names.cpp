// kelpor-part-names: the parts' names, one a line, as the manual page lists them (docs/
// CMakeLists.txt makes kelpor.1 of kelpor.1.in with them): `rows`, the parts the program
// programs (parts/parts.h), the default first; `models`, the parts a simulated chip can be
// (sim/part.h). A build tool, never installed.
#include <cstdio>
#include <string>
#include <string_view>

#include "parts/parts.h"
#include "sim/part.h"
#include "sim/part_model.h"

int main(int argc, char** argv) {
    const std::string_view which = argc == 2 ? argv[1] : "";
    if (which == "rows") {
        for (const kelpor::parts::Part& part : kelpor::parts::all_parts())
            std::printf("%s\n", std::string(part.name).c_str());
        return 0;
    }
    if (which == "models") {
        for (const kelpor::sim::PartModel* model : kelpor::sim::part_models())
            std::printf("%s\n", std::string(model->name).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: kelpor-part-names rows|models\n");
    return 2;
}

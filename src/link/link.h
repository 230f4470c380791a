// What the link keeps for a run beside its record (Run::link), made when the run first sends:
// the instructions on their way to the run's programmer, what has gone out that changes the
// chip, and the port's lines as a programmer, with their SCK phases.
#pragma once

#include "link/gone_out.h"
#include "link/lines_programmer.h"
#include "link/on_the_way.h"
#include "run/run_state.h"

namespace kelpor::link {

class Link {
  public:
    explicit Link(Run& run) : lines(run) {}

    OnTheWay on_the_way;
    GoneOut gone_out;
    LinesProgrammer lines;
};

Link& link_of(Run& run);

}  // namespace kelpor::link

// A programmer of its own clock as a device (an Arduino running the ArduinoISP sketch or
// KELPOR's firmware): it makes RESET, SCK and MOSI itself and takes whole instructions, as the
// Programmer it is (platform/programmer.h). The host offers it to the program through
// Platform::programmer, and turns what its calls throw into the end of the run.
#pragma once

#include <string>
#include <vector>

#include "device/port_device.h"
#include "platform/programmer.h"

namespace kelpor::device {

// What a programmer makes of the setup a run would raise RESET with: where it cannot make what
// the chip needs, why (the run is refused); notes for the user, each a line: what answered on
// the port, where it makes something other than what was asked. Both empty: it makes what is
// asked.
struct SetupFit {
    std::string refusal;
    std::vector<std::string> notes;
};

// Each call of Programmer throws DeviceError when the programmer fails or stops answering as it
// should (what() says what and what to check), and Interrupted when a signal cuts a wait short.
class ProgrammerDevice : public Device, public Programmer {
  public:
    // Asked before the run, with the setup raise_reset will be given.
    virtual SetupFit fit(const ProgrammingSetup& /*setup*/) const { return {}; }
    // What it has to say of the run once it is over (its line corrupted frames and a slower
    // speed would carry them cleanly), each a line; asked after finish().
    virtual std::vector<std::string> notes() const { return {}; }

    // For a run that a signal or a failure ends: lets through what is on its way and lets RESET
    // go, within a short time and whatever signals come, as far as the programmer still
    // answers. Does nothing where the chip is not in programming mode.
    virtual void let_go() = 0;

    ProgrammerDevice* programmer() final { return this; }
};

}  // namespace kelpor::device

// Choosing what stands behind LPT1 to LPT4 from the --lptN= options. The kinds of device are
// listed once, in the table of devices.cpp; parsing, the host's help and the error texts come
// from there.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/port_device.h"
#include "parts/parts.h"
#include "platform/programmer.h"
#include "sim/sim_device.h"

namespace kelpor::host {

// The base a port shows when nothing tells otherwise: 0378, 0278, 03BC, 02BC.
std::uint16_t conventional_base(std::size_t lpt_index);

// The lines of the host help that list the device kinds, each ending in CR LF.
std::string device_help();

// What a device kind opens with besides its string: what the host gives for the run.
struct OpenContext {
    // The part of a simulated chip made anew, unless part= says, by its row's name (the run's,
    // --chip's); empty: the simulated chip's default part.
    std::string_view new_chip;
};

struct PortTable {
    std::array<std::unique_ptr<device::Device>, 4> devices;  // null: absent
    // The I/O base each LPTn shows, chosen once for all of them (no two alike); 0 where no
    // device is open.
    std::array<std::uint16_t, 4> bases{};
    std::array<std::string, 4> names;     // "LPT1 (/dev/parport0)", for what is said of a port
    std::array<std::string, 4> problems;  // why a device asked for is absent; empty: none
    // The files each open device keeps and rewrites, as it opened them (Device::files): the
    // host never takes one as an image file, and refuses a trace or log that is another file
    // of the run.
    std::array<std::vector<device::DeviceFile>, 4> files;
    bool failed = false;     // a device failed during the run (said on stderr)
    bool left_high = false;  // a device could not drive its lines low (said too)
};

// Why LPTn (lpt_index 0 for LPT1), chosen by a command, is absent and how to put a device
// behind it, given its --lptN= choice; empty when its problem in the PortTable says why.
std::string absent_port_advice(std::size_t lpt_index, const std::optional<std::string>& choice);

// Without an option, LPTn is /dev/parport(n-1) when that exists. The table holds the base each
// open port shows: the one the kernel records for a printer port, else its LPTn's conventional
// base, or where a recorded base is that one, the first conventional base that no port shows.
// A device that cannot be opened leaves its port absent, with the reason in problems. An
// unknown device string, or two printer ports at one base, throws sys::UsageError
// (naming the ports) before any port is opened; a malformed one throws it when its port is
// reached, and no port is kept open. Each kind takes what it needs of `context`.
PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices,
                     const OpenContext& context = {});

// The files the device a string names keeps or writes (a simulated chip's), where its paths lead
// now, before it is opened, from its kind's row. Throws sys::UsageError, as open_ports would, for a
// malformed string.
std::vector<device::DeviceFile> device_files(const std::string& device);

// Why a programmer that takes `takes` cannot program `part`, or find the part in the socket where
// `finding` (--chip=auto): it takes another length of instruction ("it sends 4-byte
// instructions and the AT89S8252 takes 3-byte ones: give --chip=at89s51 or --chip=at89s52"),
// or no raw bytes, which the probe is; nullopt where it can. Asked once the device is open and
// knows what answers on it, before the chip is touched.
std::optional<std::string> refusal_for_part(const Capabilities& takes, const parts::Part& part,
                                            bool finding = false);

}  // namespace kelpor::host

// How long each SCK phase of a bit lasts beyond its own port accesses, in one of two ways.
//
// The calibrated delays, where the platform names no crystal: every low phase H, a high phase
// H + U sending and H receiving. Every phase is then at least H and a port access. H and U keep
// the time calibration gave them where the loop runs faster when the chip is driven than it did
// while it was calibrated (a machine whose load fell in between): the loop alone is timed on
// the platform's clock as calibration ends and again before RESET rises, the least of many runs
// each time, and where it now runs more than a tenth faster, each H and U is made up with as
// many more iterations as bring it back to its calibrated time. Otherwise nothing is added.
//
// The data sheet's, where it names one: each phase lasts the part's minimum at that crystal
// (its row's clocks) and a tenth more, less what the phase's own port accesses take at least,
// made up with busy-loop iterations of the length the platform's clock shows the loop alone
// takes at least, or of calibration's share (10 ms / cal_target for one unit delay and a
// write, less the write's least) where that is shorter. A port whose accesses vary gives
// calibration's writes more than their least, so that share alone would make the iterations
// seem longer than they are. A phase's accesses, from the access of the edge that begins it to
// the one that ends it:
//   low before a bit sent:      MOSI's write, SCK's rise    high, sending:   SCK's fall
//   low before a bit received:  SCK's rise                  high, receiving: the status read,
//                                                                            SCK's fall
// A write that moves a line and one that moves none are told apart, since a port may spend
// nothing on the second (GPIO lines are set only where they change): MOSI's write counts as
// the one or the other as the bit moves MOSI or not.
//
// How long each of the three takes at least, and the loop, are measured on the port once RESET
// has risen and before the long delay of programming mode (SCK low, so the chip takes no bit;
// MOSI toggled, which it samples only as SCK rises): the least of many, each timed by the
// platform's clock, less the least the clock's own reading takes. Never assumed, never the
// mean: a phase is only ever longer than its target.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace kelpor::link {

inline constexpr int kTimedAccesses = 1000;  // writes, and as many status reads
// Runs of the busy loop alone, and the iterations of each.
inline constexpr int kTimedLoops = 100;
inline constexpr std::uint32_t kTimedLoopIterations = 1000;
inline constexpr std::uint64_t kMarginTenths = 11;  // the minimum and a tenth more

// The lines' data-sheet timing, set as programming mode is entered: the crystal the platform
// names (0: none, the calibrated delays as they are), the least a data-register write that
// moves no line, one that moves a line and a status read took on the port, and the busy-loop
// iterations that pad each SCK phase beyond its accesses to the part's minimum at that crystal
// and a tenth more.
struct SckPhases {
    std::uint32_t xtal_hz = 0;
    std::uint32_t kept_write_ns = 0;
    std::uint32_t moving_write_ns = 0;
    std::uint32_t read_ns = 0;
    std::uint64_t pad_low_moving_mosi = 0;   // before a bit sent: MOSI's write and SCK's rise
    std::uint64_t pad_low_keeping_mosi = 0;  // the same where MOSI keeps its level
    std::uint64_t pad_low_receive = 0;       // before a bit received: SCK's rise
    std::uint64_t pad_high_send = 0;         // SCK's fall
    std::uint64_t pad_high_receive = 0;      // the status read and SCK's fall
    // The calibrated delays' own: one iteration of the loop alone as calibration ended (ps; 0:
    // not timed), and the iterations added to each H and each U where it now runs faster.
    std::uint64_t calibrated_loop_ps = 0;
    std::uint64_t extra_half = 0;
    std::uint64_t extra_unit = 0;
};

// As calibration ends: the loop alone timed (SckPhases::calibrated_loop_ps).
void time_calibrated_loop(Run& run);
// Before RESET rises, where no crystal is named: the loop timed again and each H and U made up
// to its calibrated time where the loop now runs more than a tenth faster.
void keep_calibrated_delays(Run& run);

// With a crystal: the accesses measured and each phase's padding set (SckPhases). To be
// called with RESET high and SCK low; MOSI moves, and ends as it was.
void time_sck_phases(Run& run);

// How long RESET stays high at least before programming enable, in ns: the part's settle at the
// crystal named (where none is, the slowest the program takes), a tenth more.
std::uint64_t reset_settle_ns(const parts::Part& part, std::uint32_t crystal_hz);

// What a programmer of its own clock is told to make for the run's part: the row's device code,
// flash size and frame; RESET active high and held for the part's settle; each SCK phase the
// part's minimum at the crystal the platform names and a tenth more, or, where none is named,
// the calibrated delays' own at the build's calibration target (H low and receiving, H + U
// sending), which are safe for the same crystals as the lines' default timing.
ProgrammingSetup programming_setup(Run& run);
// The same for a part, a build's calibration target and a crystal (0: none named), before any
// run is made: what the host asks a programmer about before the run starts.
ProgrammingSetup programming_setup(const parts::Part& part, std::uint16_t cal_target,
                                   std::uint32_t crystal_hz);

// Before a bit is sent; `mosi_moves` where the bit is not the level MOSI has.
void low_phase_before_send(Run& run, bool mosi_moves);
void low_phase_before_receive(Run& run);
void high_phase_send(Run& run);     // once SCK has risen
void high_phase_receive(Run& run);  // once SCK has risen, before MISO is read

}  // namespace kelpor::link

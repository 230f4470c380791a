// The Uno's own bootloader on the bench: an Intel HEX file (Debian's optiboot,
// arduino-core-avr's bootloaders/optiboot/optiboot_atmega328.hex) put into the simulated
// flash at its addresses, and every reset started there, as the BOOTRST fuse makes a real
// ATmega328P start. What the bootloader writes with SPM stays in the flash for as long as the
// bench runs; the application it starts is whatever was uploaded.
//
// The records are placed in the file's order, a later one over an earlier one at the same
// address (Debian's optiboot puts its version word at 7FFEh over two bytes of its code). Bytes
// past the end of the 32 KB flash (the last 20 of Debian's build, which grew past its 512
// bytes) are given room there: a real ATmega328P has none, and the bootloader reaches them
// only by its own calls. Past the last byte given, the flash ends as simavr ends it (an
// opcode that stops the AVR).
#pragma once

#include <string>

#include "simavr.h"

namespace kelpor::uno {

// Loads the bootloader into `avr`'s flash and makes every reset start at its first address.
// Throws std::runtime_error where the file cannot be read or decoded, or lies outside the
// ATmega328P's boot sections (from 7000h).
void load_bootloader(avr_t& avr, const std::string& hex);

// The Uno reset through its RESET pin (the port's DTR pulse, the button): MCUSR's EXTRF set,
// so that the bootloader waits for an upload before it starts the application.
void external_reset(avr_t& avr);

}  // namespace kelpor::uno

// The screens as they are drawn, in Unicode box-drawing characters; messages.cpp turns them into
// code page 437 bytes.
#pragma once

#include <string_view>

namespace kelpor::screens {

// "v1.2" in the second row is part of the screen as the MS-DOS program shows it, kept byte for
// byte; the version of this build is CMake's project version, which --version prints.
constexpr std::u8string_view kHelpRows[] = {
    u8"╔═════════════════════════════════════════════════════════════════╗",
    u8"║          KELPOR v1.2 - At89s8252 ISP - PC File Transfer         ║",
    u8"║          PC-Auto-Speed-Detector via INT 15 service 83h          ║",
    u8"╠═════════════════════════════════════════════════════════════════╣",
    u8"║           Syntax: KELPOR /ABC file.bin                          ║",
    u8"╟───────── A ──────────┬──────── B ─────────┬───────── C ─────────╢",
    u8"║     P - Program      │    F - Flash       │    1 - LPT1  (378)  ║",
    u8"║     R - Read         │    E - Eeprom      │    2 - LPT2  (278)  ║",
    u8"║     C - Compare      │                    │    3 - LPT3  (3BC)  ║",
    u8"║     Z - Chip Erase ────>  Z - Chip Erase  │    4 - LPT4  (2BC)  ║",
    u8"║     D - Show Cable   │                    │                     ║",
    u8"║     L - Lock Bits  ────>  1 - LB1         │                     ║",
    u8"║                      │    2 - LB1+2       │                     ║",
    u8"║                      │    3 - LB1+2+3     │                     ║",
    u8"╟──────────────────────┴────────────────────┴─────────────────────╢",
    u8"║  KELPOR /PF2 P500.BIN - Prog Flash at LPT2 with P500.BIN file   ║",
    u8"║  KELPOR /ZZ1 - Erase Flash + Eeprom at LPT1 (no filename req)   ║",
    u8"║  KELPOR /L23 - Lock Bits 2 and 1 at LPT3    (no filename req)   ║",
    u8"║  KELPOR /D   - Cable Diagram to connect PC to At89S8252         ║",
    u8"╠═════════════════════════════════════════════════════════════════╣",
    u8"║  KELPOR for Linux - free software, it comes with no warranty    ║",
    u8"╚═════════════════════════════════════════════════════════════════╝",
};

// The rows hold no line ends: the encoder adds CR LF after each and works out the total size, so a
// row can be added without touching a length. Nothing checks that rows are equally wide; each must
// fill the same 59 cells or the right border breaks. The drawing is only text, and the simulated
// chip takes its pin masks from cable::kCable, so a change of wiring has to be made in both
// places. In the lower drawing each signal passes two inverters, which leaves its polarity as it
// was.
constexpr std::u8string_view kCableRows[] = {
    u8"╔════════════════╤═════════════════╤═══════╤══════╤═══════╗",
    u8"║  PC LPTx DB25  │  AT89S8252 PINS │ DIP40 │ PLCC │ xQFP  ║",
    u8"╟────────────────┴─────────────────┼───────┼──────┼───────╢",
    u8"║  10 ACK ───────◄───── P1.6 MISO  │   7   │   8  │   2   ║",
    u8"║   8 D6  ───────►───── P1.7 SCK   │   8   │   9  │   3   ║",
    u8"║   7 D5  ───────►───── P1.5 MOSI  │   6   │   7  │   1   ║",
    u8"║   6 D4  ───────►───── RESET      │   9   │  10  │   4   ║",
    u8"║  25 GROUND ────────── GROUND     │  20   │  22  │  16   ║",
    u8"║──────────────────────────────────┴───────┴──────┴───────║",
    u8"║ Note: At89s8252 SPI needs sharp edges at SCK pin. Some  ║",
    u8"║ PC parallel cards has high capacitance at the output    ║",
    u8"║ pins requiring a 72HCT14 to rebuild those pulses:       ║",
    u8"║                                                         ║",
    u8"║                          74HCT14                        ║",
    u8"║                                                         ║",
    u8"║        10 ACK ───@───10◄11─────12◄13─────-P1.6 MISO     ║",
    u8"║         8 D6 ─────────1►2───@───3►4──────-P1.7 SCK      ║",
    u8"║         7 D5 ─────────9►8───────5►6──────-P1.5 MOSI     ║",
    u8"║                                                         ║",
    u8"║             Connect a 1nF cap from (@) to ground.       ║",
    u8"╚═════════════════════════════════════════════════════════╝",
};

// Encoded with "Port:" as its tail, so print_operation_header can print the port number straight
// after it. Width has to be counted in characters, not in the size of the literal: the third row
// is 48 ASCII characters between two border glyphs of three UTF-8 bytes each, 54 bytes here but 50
// on the screen, where a glyph takes one code page 437 byte. A row's edit must keep those 50
// cells, and may use only characters that code page has, since the encoder runs while the program
// is being built.
constexpr std::u8string_view kBannerRows[] = {
    u8"╔════════════════════════════════════════════════╗",
    u8"║  At89S8252 File Transfer - 1999                ║",
    u8"║  PC-Auto-Speed-Detector via INT 15 service 83h ║",
    u8"╚════════════════════════════════════════════════╝",
};

}  // namespace kelpor::screens

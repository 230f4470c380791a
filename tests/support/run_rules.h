// The rules every whole run of the program keeps, whatever its command, its machine and the
// faults injected into it. The fuzz targets run with them on and abort at the first broken one;
// any in-process test can turn them on (TestPlatform::check_rules), and the chip bench does.
//
// As each call comes:
// - put_text gets only catalogue texts; put_char sends a file name right after the file label,
//   and that name is file_name up to its NUL, and otherwise only hex digits, progress marks,
//   CR and LF;
// - the data register gets no value with bits 0-3 or 7 set (only RESET, MOSI and SCK); every
//   data write goes to the one present port the run chose, and every status read to its status
//   register;
// - file calls use only handles the platform gave out and still holds, each the way it was
//   opened.
// At the end of the run:
// - it ended through the platform's terminate, once, with ProgramExit and a code from 0 to 9
//   or 11, or 12 for --identify, or the one the platform ended it with from outside (a signal,
//   a device that failed: the rules below the next then do not hold); nothing else left the
//   program;
// - no byte of image_buffer at or beyond image_size was touched;
// - the data register is left with every line low;
// - the console tells the exit code: an error message gives its own code, the help screen 0
//   for a blank tail and 7 otherwise, and 0 needs a text saying the work was done; 11 (the chip
//   did not answer as the part) has no text of its own, so it needs a note and neither;
//   --identify says what it found in one line of the platform's own (Platform::tell) and
//   nothing on the console, with 0 (a part), 11 (a signature of none) or 12 (no answer, with a
//   note);
// - a run that warns of the default name uses TEMP.BIN, and every file it opens or creates is
//   the one it showed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace kelpor::test {

// file_name up to its NUL; nullopt when it has none.
std::optional<std::string> file_name_of(const RunState& state);

class RunRules {
  public:
    // Told of a broken rule, in a sentence: the first of each run only, since the later ones
    // most often follow from it.
    using Report = std::function<void(const std::string& broken)>;
    explicit RunRules(Report report) : report_(std::move(report)) {}

    static constexpr std::uint8_t kSentinel = 0xA5;  // image_buffer before a run

    // A run begins on `state`: image_buffer is filled with kSentinel, and what the last run
    // showed is forgotten.
    void begin(RunState& state, std::span<const std::uint8_t> tail,
               const std::array<std::uint16_t, 4>& ports);
    // The run ended: with the code of its ProgramExit, or (nullopt) as `how_else` says.
    void end(std::optional<int> exit_code, std::string_view how_else = "");

    // The calls of the run, as the platform gets them; calls outside a run are not checked.
    void put_char(std::uint8_t byte);
    void put_text(std::span<const std::uint8_t> text);
    void file_named(const char* name);  // open_file or create_file
    void file_call(const char* call, const std::optional<std::string>& misuse);
    void port_out(std::uint16_t address, std::uint8_t value);
    void port_in(std::uint16_t address);
    void noted(std::string_view text);
    void told(std::string_view line);
    void terminated(std::uint8_t code);
    // The platform ends the run itself, as a host does on a signal or a failing device.
    void ended_outside(std::uint8_t code);

    // What the run showed.
    const std::vector<std::string>& texts() const { return texts_; }
    const std::string& console() const { return console_; }
    const std::string& plain_chars() const { return plain_chars_; }  // put_char outside a name
    bool printed(std::string_view text) const;
    std::optional<std::uint16_t> data_port() const { return data_port_; }

  private:
    void broken(const std::string& what);
    bool is_data_register(std::uint16_t address) const;
    void check_buffer();
    void check_names();
    void check_exit_matches_console(int code);
    void check_identify(int code);

    Report report_;
    bool watching_ = false;  // between begin and end: calls outside a whole run are not checked
    bool reported_ = false;  // in this run
    const RunState* state_ = nullptr;
    std::vector<std::uint8_t> tail_;
    std::array<std::uint16_t, 4> ports_{};
    std::vector<std::string> texts_;
    std::vector<std::string> notes_;
    std::vector<std::string> told_;
    std::string console_, plain_chars_;
    std::optional<std::string> name_being_shown_, shown_name_;
    std::vector<std::string> named_files_;
    std::optional<std::uint16_t> data_port_;
    std::optional<std::uint8_t> last_data_write_;
    std::vector<std::uint8_t> terminations_;
    std::optional<std::uint8_t> ended_outside_;
};

}  // namespace kelpor::test

#include "command/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ops/operations.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"
#include "text/hex.h"

namespace kelpor::command {
namespace {

constexpr std::uint8_t kCr = '\r';

// The tail from its second character on; the first one is never examined. A tail without its
// CR reads as if it had one at its end.
class TailCursor {
  public:
    explicit TailCursor(std::vector<std::uint8_t> tail) : tail_(std::move(tail)) {}
    std::uint8_t next() { return pos_ < tail_.size() ? tail_[pos_++] : kCr; }
    std::size_t position() const { return pos_; }
    std::uint8_t next_non_blank() {
        std::uint8_t c = next();
        while (c == ' ') c = next();
        return c;
    }
    // The tail as typed from the character last read up to its CR, blanks at the end dropped;
    // up to the first blank where `word`.
    std::string typed_from_last(bool word = false) const {
        std::string text;
        for (std::size_t i = pos_ - 1; i < tail_.size() && tail_[i] != kCr; ++i) {
            if (word && tail_[i] == ' ') break;
            text += static_cast<char>(tail_[i]);
        }
        text.resize(text.find_last_not_of(' ') + 1);
        return text;
    }

  private:
    std::vector<std::uint8_t> tail_;
    std::size_t pos_ = 1;
};

// The operation and memory letters: every byte from 40h up loses bit 5, as typed letters do.
std::uint8_t fold(std::uint8_t c) { return c >= 0x40 ? static_cast<std::uint8_t>(c & ~0x20) : c; }

// The file name: only a to z are folded to upper case; every other byte stays as typed, so that
// names differing in more than letter case stay different names.
std::uint8_t fold_name(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// The command's grammar, which the host's preview of a tail reads by too.
constexpr std::string_view kOperationLetters = "PRCZL";
constexpr std::string_view kMemoryLetters = "FE123Z";  // memories, lock levels, Z for erase
bool is_one_of(std::string_view letters, std::uint8_t c) {
    return letters.find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_port_digit(std::uint8_t c) { return c >= '1' && c <= '4'; }

constexpr std::string_view kOperations = "(P, R, C, Z or L; D shows the cable)";
constexpr std::string_view kPorts = "give 1, 2, 3 or 4 (LPT1 to LPT4)";

// What each operation takes as its second letter.
std::string_view memories_of(std::uint8_t op) {
    switch (op) {
        case 'P':
            return "P programs F or E";
        case 'R':
            return "R reads F or E";
        case 'C':
            return "C compares F or E";
        case 'Z':
            return "Z erases with Z";
        default:
            return "L takes the lock level 1, 2 or 3";
    }
}

// Program, read and compare: the operations that move a memory's bytes.
bool moves_a_memory(std::uint8_t op) { return op == 'P' || op == 'R' || op == 'C'; }

// A blank command (exit 0) is no refusal: only a command that holds something is explained.
// A word such as -q where the command begins: an option, as the user meant it.
void read_slash(Run& run, TailCursor& tail) {
    const std::uint8_t c = tail.next_non_blank();
    if (c == '/') return;
    const std::string word = tail.typed_from_last(true);
    if (c == '-' && word.size() > 1 && word[1] != '-')
        run.platform.note(word +
                          " is an unknown option: the host's options begin with -- and come "
                          "before the command");
    else if (c != kCr)
        run.platform.note("a command begins with /, not " + shown_byte(c) +
                          ": /ABC [FILE], as in /PF1 FILE.BIN" +
                          (c == '-' ? "; --help lists the host's options too" : ""));
    show_help_and_exit(run);
}

void read_operation_letter(Run& run, TailCursor& tail) {
    const std::uint8_t c = tail.next_non_blank();
    if (c == kCr) {
        run.platform.note("the command ends after /: give the operation " +
                          std::string(kOperations));
        show_help_and_exit(run);
    }
    const std::uint8_t letter = fold(c);
    if (letter == 'D') {
        print_text(run, msg_cable_diagram);
        exit_program(run, kExitOk);
    }
    if (!is_one_of(kOperationLetters, letter)) {
        run.platform.note(shown_byte(c) + " is not an operation " + std::string(kOperations));
        show_help_and_exit(run);
    }
    run.state.op_letter = letter;
}

void read_memory_letter(Run& run, TailCursor& tail) {
    const std::uint8_t c = tail.next_non_blank();
    if (c == kCr) {
        run.platform.note("the command ends after its operation: " +
                          std::string(memories_of(run.state.op_letter)));
        show_help_and_exit(run);
    }
    const std::uint8_t letter = fold(c);
    if (!is_one_of(kMemoryLetters, letter)) {
        run.platform.note(memory_refusal(run.state.op_letter, shown_byte(c)));
        show_help_and_exit(run);
    }
    run.state.mem_letter = letter;
    fit_memory_to_part(run);
}

}  // namespace

void select_port(Run& run, std::size_t lpt) {
    const std::uint16_t base = run.state.lpt_base[lpt];
    if (base == 0) {
        print_text(run, msg_port_not_available);
        print_text(run, msg_help_screen);
        exit_program(run, kExitNoPort);
    }
    run.state.data_port = base;
    run.state.status_port = static_cast<std::uint16_t>(base + 1);
    run.state.programmer = run.platform.programmer(base);
}

namespace {

// A letter where the port digit goes is most likely the file name's first: the digit was left
// out.
std::string port_refusal(const RunState& s, std::uint8_t c, const TailCursor& tail) {
    if (c == kCr) return "the command ends before its port: " + std::string(kPorts);
    if (fold(c) < 'A' || fold(c) > 'Z')
        return shown_byte(c) + " is not a port: " + std::string(kPorts);
    const std::string command{'/', static_cast<char>(s.op_letter), static_cast<char>(s.mem_letter)};
    return "the port digit is missing after " + command + ": " + command + "1 " +
           tail.typed_from_last() + " is LPT1; " + std::string(kPorts);
}

void read_port_digit(Run& run, TailCursor& tail) {
    const std::uint8_t c = tail.next_non_blank();
    if (!is_port_digit(c)) {
        run.platform.note(port_refusal(run.state, c, tail));
        show_help_and_exit(run);
    }
    select_port(run, static_cast<std::size_t>(c - '1'));
}

// A name longer than file_name can hold is refused rather than cut: a cut name could make the
// read operation replace some other file.
void read_file_name(Run& run, TailCursor& tail) {
    std::size_t length = 0;
    for (std::uint8_t c = tail.next(); c != kCr; c = tail.next()) {
        if (c == ' ') continue;
        if (length == kMaxFileName) {
            run.platform.note("the file name is longer than " + std::to_string(kMaxFileName) +
                              " characters");
            show_help_and_exit(run);
        }
        run.state.file_name[length++] = static_cast<char>(fold_name(c));
    }
    run.state.file_name[length] = '\0';
}

}  // namespace

std::string shown_byte(std::uint8_t c) {
    if (c > ' ' && c < 0x7F) return std::string(1, static_cast<char>(fold_name(c)));
    return text::hex_h(c, 2);
}

std::string memory_refusal(std::uint8_t op, std::string_view memory) {
    if (op == 'L') return ops::wrong_lock_level(memory);
    return std::string(memories_of(op)) + ", not " + std::string(memory);
}

void fit_memory_to_part(Run& run) {
    RunState& s = run.state;
    const parts::Part& part = *s.part;
    if (s.mem_letter == 'F') {
        s.image_size = part.flash.size;
    } else if (s.mem_letter == 'E' && moves_a_memory(s.op_letter)) {
        if (part.eeprom.size == 0) {
            run.platform.note("the " + std::string(part.name) + " has no data EEPROM");
            show_help_and_exit(run);
        }
        s.image_size = part.eeprom.size;
    } else {
        s.image_size = parts::default_part().eeprom.size;
    }
}

void copy_lpt_table(Run& run) { run.state.lpt_base = run.platform.printer_ports(); }

void parse_command_line(Run& run) {
    TailCursor tail(run.platform.command_tail());
    read_slash(run, tail);
    read_operation_letter(run, tail);
    read_memory_letter(run, tail);
    read_port_digit(run, tail);
    read_file_name(run, tail);
}

// A name whose first character is a NUL counts as none; the NUL after TEMP.BIN keeps what the
// tail had after that first NUL out of the name.
void apply_default_file_name(Run& run) {
    if (run.state.file_name[0] != '\0') return;
    *std::copy(default_file_name.begin(), default_file_name.end(), run.state.file_name.begin()) =
        '\0';
    print_text(run, msg_default_file_warning);
}

CommandPreview preview_command(std::span<const std::uint8_t> tail) {
    TailCursor cursor(std::vector<std::uint8_t>(tail.begin(), tail.end()));
    const std::uint8_t slash = cursor.next_non_blank();
    const std::uint8_t op = fold(cursor.next_non_blank());
    const std::uint8_t mem = fold(cursor.next_non_blank());
    const std::uint8_t digit = cursor.next_non_blank();
    CommandPreview preview;
    if (slash != '/' || !is_port_digit(digit)) return preview;
    preview.port = static_cast<std::size_t>(digit - '1');
    if (!is_one_of(kOperationLetters, op) || !is_one_of(kMemoryLetters, mem)) return preview;
    preview.name_at = cursor.position();
    if (!moves_a_memory(op) || (mem != 'F' && mem != 'E')) return preview;
    std::string typed;
    for (std::size_t i = preview.name_at; i < tail.size() && tail[i] != kCr; ++i)
        if (tail[i] != ' ') typed += static_cast<char>(tail[i]);
    typed.resize(std::min(typed.size(), typed.find('\0')));
    if (typed.empty()) {
        preview.file = std::string(default_file_name);
        return preview;
    }
    preview.typed_file = typed;
    for (char& c : typed) c = static_cast<char>(fold_name(static_cast<std::uint8_t>(c)));
    preview.file = typed;
    return preview;
}

}  // namespace kelpor::command

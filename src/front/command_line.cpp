#include "front/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/exits.h"
#include "base/messages.h"
#include "ops/operations.h"
#include "text/hex.h"

namespace kelpor::front {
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
    switch (letter) {
        case 'P':
        case 'R':
        case 'C':
        case 'Z':
        case 'L':
            run.state.op_letter = letter;
            return;
        case 'D':
            print_text(run, msg_cable_diagram);
            exit_program(run, kExitOk);
        default:
            run.platform.note(shown_byte(c) + " is not an operation " + std::string(kOperations));
            show_help_and_exit(run);
    }
}

void read_memory_letter(Run& run, TailCursor& tail) {
    const std::uint8_t c = tail.next_non_blank();
    if (c == kCr) {
        run.platform.note("the command ends after its operation: " +
                          std::string(memories_of(run.state.op_letter)));
        show_help_and_exit(run);
    }
    const std::uint8_t letter = fold(c);
    if (std::string_view("FE123Z").find(static_cast<char>(letter)) == std::string_view::npos) {
        run.platform.note(memory_refusal(run.state.op_letter, shown_byte(c)));
        show_help_and_exit(run);
    }
    run.state.mem_letter = letter;
    fit_memory_to_part(run);
}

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
    if (c == kCr || c < '1' || c > '4') {
        run.platform.note(port_refusal(run.state, c, tail));
        show_help_and_exit(run);
    }
    const std::uint16_t base = run.state.lpt_base[c - '1'];
    if (base == 0) {
        print_text(run, msg_port_not_available);
        print_text(run, msg_help_screen);
        exit_program(run, kExitNoPort);
    }
    run.state.data_port = base;
    run.state.status_port = static_cast<std::uint16_t>(base + 1);
    run.state.programmer = run.platform.instruction_port(base);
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

CommandFields command_fields(std::span<const std::uint8_t> tail) {
    TailCursor cursor(std::vector<std::uint8_t>(tail.begin(), tail.end()));
    CommandFields f{};
    f.slash = cursor.next_non_blank();
    f.op_letter = fold(cursor.next_non_blank());
    f.mem_letter = fold(cursor.next_non_blank());
    f.port_digit = cursor.next_non_blank();
    f.name_at = cursor.position();
    return f;
}

std::optional<std::size_t> named_port(std::span<const std::uint8_t> tail) {
    const CommandFields f = command_fields(tail);
    if (f.slash != '/' || f.port_digit < '1' || f.port_digit > '4') return std::nullopt;
    return static_cast<std::size_t>(f.port_digit - '1');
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

namespace {

// The file name of a command that takes a file, blanks dropped, up to a NUL; its letters folded
// as the program folds them where `folded`. Empty for none; nullopt where it takes no file.
std::optional<std::string> file_name_in(std::span<const std::uint8_t> tail, bool folded) {
    const CommandFields f = command_fields(tail);
    if (f.slash != '/' || !moves_a_memory(f.op_letter) ||
        (f.mem_letter != 'F' && f.mem_letter != 'E') || f.port_digit < '1' || f.port_digit > '4')
        return std::nullopt;
    std::string name;
    for (std::size_t i = f.name_at; i < tail.size() && tail[i] != kCr; ++i)
        if (tail[i] != ' ') name += static_cast<char>(folded ? fold_name(tail[i]) : tail[i]);
    name.resize(std::min(name.size(), name.find('\0')));
    return name;
}

}  // namespace

std::optional<std::string> command_file_name(std::span<const std::uint8_t> tail) {
    auto name = file_name_in(tail, true);
    if (name && name->empty()) return std::string(default_file_name);
    return name;
}

std::optional<std::string> typed_file_name(std::span<const std::uint8_t> tail) {
    auto name = file_name_in(tail, false);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

}  // namespace kelpor::front

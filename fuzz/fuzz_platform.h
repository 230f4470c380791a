// The platform a fuzzed run stands on: four simulated chips behind the four printer ports on one
// stepped clock, image files in memory with injectable failures, and an event wait that ends an
// interval at the first data-register write, so calibration settles on a delay_count of 1.
//
// It checks each call as it comes and aborts with a message on the first broken rule: only
// catalogue texts reach put_text; put_char sends a file name right after the file label and
// otherwise only hex digits, progress marks, CR and LF; the data register gets no value with
// bits 0-3 or 7 set; every data write goes to the one port the run chose and every status read
// to that port's status register; only handles the platform gave out and still holds are used.
//
// Call watch() with the run's state before the run, so that printed names can be checked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "platform/platform.h"
#include "sim/chip.h"
#include "stepped_clock.h"

namespace kelpor::fuzz {

// Reports a broken rule on stderr and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

// file_name up to its NUL; a file_name without one is a broken rule.
std::string name_of(const RunState& state);

inline constexpr std::array<std::uint16_t, 4> kPortBases{0x378, 0x278, 0x3BC, 0x2BC};

// How the machine behaves for one input.
struct Scenario {
    bool open_fails = false;
    bool read_fails = false;
    bool create_fails = false;
    bool write_fails = false;
    bool short_write = false;  // a write stores half of what it was given, and says so
    bool close_fails = false;  // a created file does not get into place
    int refuse_request = 0;    // refuse the k-th event-wait request (1-based); 0: never
    std::array<bool, 4> port_present{true, true, true, true};
    sim::ChipConfig chip_config = fast_chip();
    sim::ChipMemory chip_memory = sim::ChipMemory::blank();

    static sim::ChipConfig fast_chip() {
        sim::ChipConfig config;
        config.reset_settle_us = 0;
        config.write_us = 50;
        return config;
    }
};

class FuzzPlatform final : public Platform {
  public:
    explicit FuzzPlatform(const Scenario& scenario);

    // --- arranged
    std::vector<std::uint8_t> tail;
    std::map<std::string, std::vector<std::uint8_t>> files;

    // Clears what the last run left to observe; chips and files stay as they are.
    void begin_run(const RunState& state);

    // The chip behind LPTn (0-based); its memory once running self-timed cycles have ended.
    sim::Chip& chip(std::size_t lpt) { return *chips_[lpt]; }
    const sim::ChipMemory& settled_memory(std::size_t lpt);

    // --- observed in the current run
    std::vector<std::string> texts;         // each put_text
    std::string console;                    // every byte, in order
    std::string plain_chars;                // put_char bytes that are not part of a name
    std::optional<std::string> shown_name;  // the name printed after the file label
    std::vector<std::string> opened, created;
    int terminate_calls = 0;
    std::uint8_t terminate_code = 0xFF;
    std::optional<std::uint16_t> data_port;  // where data writes went
    std::optional<std::uint8_t> last_data_write;

    // --- Platform
    void put_char(std::uint8_t byte) override;
    void put_text(std::span<const std::uint8_t> text) override;
    std::optional<FileHandle> create_file(const char* name) override;
    std::optional<FileHandle> open_file(const char* name) override;
    std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                           std::uint16_t count) override;
    std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                            std::uint16_t count) override;
    bool close_file(FileHandle handle) override;
    std::vector<std::uint8_t> command_tail() override { return tail; }
    std::array<std::uint16_t, 4> printer_ports() override;
    bool request_event_wait(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) override;
    void port_out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t address) override;

  protected:
    void on_terminate(std::uint8_t code) override;

  private:
    struct OpenFile {
        std::string name;
        bool created;
        std::size_t position = 0;
        std::vector<std::uint8_t> pending;  // a created file's bytes until it is closed
    };
    OpenFile& held(FileHandle handle, const char* call);
    std::size_t lpt_of_data_port(std::uint16_t address) const;

    Scenario scenario_;
    test::SteppedClock clock_;
    std::array<std::unique_ptr<sim::Chip>, 4> chips_;
    const RunState* state_ = nullptr;
    std::optional<std::string> name_being_shown_;
    std::map<FileHandle, OpenFile> open_;
    FileHandle next_handle_ = 5;
    std::atomic<std::uint8_t>* event_ = nullptr;
    int event_requests_ = 0;
};

}  // namespace kelpor::fuzz

// A scriptable platform for running the whole program in a test: command tail in, console
// bytes and exit code out. Files live in memory with failures injectable at each step, the
// event wait is scripted, and every port access is logged and can be wired to a chip.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "platform/platform.h"

namespace kelpor::test {

struct PortAccess {
    bool is_write;
    std::uint16_t address;
    std::uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

struct FileFaults {
    bool open = false;
    bool read = false;
    bool create = false;
    bool write = false;
    std::optional<std::uint16_t> short_write;  // store only this many bytes, and say so
    bool close = false;
};

class TestPlatform final : public Platform {
  public:
    TestPlatform();

    // The command as typed after the program name: " /PF1 X.BIN" gives that tail with its CR;
    // an empty string gives a tail of length 0.
    void set_command(std::string_view command);

    // --- what the test arranges
    std::vector<std::uint8_t> tail;
    std::array<std::uint16_t, 4> ports{0x378, 0x278, 0x3BC, 0x2BC};
    std::map<std::string, std::vector<std::uint8_t>> files;
    FileFaults faults;
    int refuse_request = 0;  // refuse the k-th event-wait request (1-based); 0: never
    // An interval ends after this many data-register writes; nullopt: it never ends.
    std::optional<int> interval_writes = 1;
    // When set, asked at each accepted request instead of interval_writes.
    std::function<std::optional<int>()> next_interval;
    std::function<void(std::uint8_t)> data_sink;  // sees each data-register write
    std::function<std::uint8_t()> status_source;  // answers each status read
    bool log_ports = true;

    // --- what the test observes
    std::string console;
    std::vector<std::string> notes;  // what the program said beside the console
    std::vector<PortAccess> port_log;
    int event_requests = 0;
    std::vector<std::uint8_t> data_writes() const;  // values written to the data register
    std::optional<std::uint8_t> last_data_write;

    // --- Platform
    void put_char(std::uint8_t byte) override;
    void put_text(std::span<const std::uint8_t> text) override;
    void note(std::string_view text) override { notes.emplace_back(text); }
    std::optional<FileHandle> create_file(const char* name) override;
    std::optional<FileHandle> open_file(const char* name) override;
    std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                           std::uint16_t count) override;
    std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                            std::uint16_t count) override;
    bool close_file(FileHandle handle) override;
    std::vector<std::uint8_t> command_tail() override { return tail; }
    std::array<std::uint16_t, 4> printer_ports() override { return ports; }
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
    std::map<FileHandle, OpenFile> open_;
    FileHandle next_handle_ = 5;
    std::atomic<std::uint8_t>* event_ = nullptr;
    int writes_left_ = 0;
};

// The outcome of one whole run.
struct Outcome {
    int exit_code;
    std::unique_ptr<Run> run;  // the state as the run left it
    const RunState& state() const { return run->state; }
};

// The whole program on the platform, from the start sequence to its exit.
Outcome run_to_exit(TestPlatform& platform, std::uint16_t cal_target = 1920);

}  // namespace kelpor::test

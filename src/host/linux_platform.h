// The program's platform on Linux: the terminal, files, the event timer and the port devices.
// An address is the base one LPTn shows in the port table (base + 1 its status register), each
// register's port found by its address. A port access after SIGINT, SIGTERM, SIGHUP or SIGQUIT
// (host/interrupt.h) drives that port's lines low and ends the run with 128 + the signal, but for
// the write that takes them low from RESET high (the release after the verdict), which goes
// through; a device that fails ends it at that access with exit code 8, its lines driven low as far
// as it still allows. Both end through terminate(), as every exit of the program does. A programmer
// of its own clock is offered as the port's Programmer, under the same rules: each of its calls
// is a port access, and letting go of RESET stands for driving the lines low.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/image_files.h"
#include "host/devices.h"
#include "host/event_timer.h"
#include "host/instruction_log.h"
#include "host/terminal.h"
#include "platform/platform.h"
#include "sys/report.h"

namespace kelpor::host {

class LinuxPlatform final : public Platform {
  public:
    // The files the devices keep are refused as image files.
    LinuxPlatform(Terminal& console, PortTable& ports, std::vector<std::uint8_t> tail,
                  files::ImageFormat format = files::ImageFormat::Detect);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;
    LinuxPlatform(LinuxPlatform&&) = delete;
    LinuxPlatform& operator=(LinuxPlatform&&) = delete;

    void put_char(std::uint8_t byte) override { console_.write(std::span(&byte, 1)); }
    void put_text(std::span<const std::uint8_t> text) override { console_.write(text); }
    void note(std::string_view text) override { sys::report(text); }
    // On standard output, after the console's bytes.
    void tell(std::string_view line) override;
    // One line on where the host's options are, unless they follow the help screen (--help).
    void after_help_screen() override;
    void host_help_follows() { host_help_follows_ = true; }
    // The command's file, looked up as `looked_up`, was typed as `typed`
    // (files::FileService::name_typed).
    void name_typed(const std::string& looked_up, std::string typed) {
        files_.name_typed(looked_up, std::move(typed));
    }

    std::optional<FileHandle> create_file(const char* name) override { return files_.create(name); }
    std::optional<FileHandle> open_file(const char* name) override { return files_.open(name); }
    // A read that a signal cut short (a long Intel HEX decode) ends the run there.
    std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                           std::uint16_t count) override {
        const auto done = files_.read(handle, buffer, count);
        stop_if_interrupted(std::nullopt);
        return done;
    }
    std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                            std::uint16_t count) override {
        return files_.write(handle, buffer, count);
    }
    bool close_file(FileHandle handle) override { return files_.close(handle); }

    std::vector<std::uint8_t> command_tail() override { return tail_; }
    std::array<std::uint16_t, 4> printer_ports() override;
    std::uint32_t crystal_hz() override { return xtal_hz_; }
    std::uint64_t clock_ns() override;  // CLOCK_MONOTONIC

    // The crystal --xtal names; none (0) unless this is called.
    void set_crystal_hz(std::uint32_t hz) { xtal_hz_ = hz; }
    // --log's: every instruction the program sends goes to it.
    void set_instruction_log(InstructionLog* log) { log_ = log; }
    bool logs_instructions() override { return log_ != nullptr; }
    void instruction_sent(const Instruction& instruction) override { log_->sent(instruction); }
    void instruction_sent(const CheckedWrite& write) override { log_->sent(write); }
    void answer_taken(const Answer& answer, std::span<const std::uint8_t> page) override {
        log_->answered(answer, page);
    }

    bool request_event_wait(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) override {
        return timer_.request(microseconds, event);
    }
    void cancel_event_wait() override { timer_.cancel(); }
    bool event_wait_disturbed() override { return timer_.disturbed(); }

    void port_out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t address) override;
    Programmer* programmer(std::uint16_t base) override;

  private:
    class GuardedProgrammer;

    std::optional<std::size_t> data_register_at(std::uint16_t address) const;
    std::optional<std::size_t> status_register_at(std::uint16_t address) const;
    void stop_if_interrupted(std::optional<std::size_t> slot);
    [[noreturn]] void end_on_failure(std::size_t slot, const device::DeviceError& failure);
    void drive_lines_low(std::size_t slot);
    std::string name_of(std::size_t slot) const;

    Terminal& console_;
    PortTable& ports_;
    // The slot of the port whose data register (base) or status register (base + 1) an
    // address is, from the port table's bases.
    std::unordered_map<std::uint16_t, std::size_t> data_registers_;
    std::unordered_map<std::uint16_t, std::size_t> status_registers_;
    std::array<std::uint8_t, 4> written_{};  // what the program last wrote to each data register
    std::vector<std::uint8_t> tail_;
    bool host_help_follows_ = false;
    std::uint32_t xtal_hz_ = 0;  // --xtal's
    InstructionLog* log_ = nullptr;
    files::ImageFiles files_;
    EventTimer timer_;
    std::array<std::unique_ptr<GuardedProgrammer>, 4> programmers_;  // for a programmer device
};

}  // namespace kelpor::host

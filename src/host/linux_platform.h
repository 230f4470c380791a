// The program's platform on Linux: the terminal, files, the event timer and the port devices.
// A port access after SIGINT, SIGTERM or SIGHUP (host/interrupt.h) drives that port's lines
// low and throws ProgramExit{128 + the signal}.
#pragma once

#include <vector>

#include "device/report.h"
#include "host/console.h"
#include "host/devices.h"
#include "host/event_timer.h"
#include "host/files.h"
#include "platform/platform.h"

namespace kelpor::host {

class LinuxPlatform final : public Platform {
  public:
    // The files the devices keep are refused as image files.
    LinuxPlatform(Console& console, PortTable& ports, std::vector<std::uint8_t> tail,
                  ImageFormat format = ImageFormat::Detect);

    void put_char(std::uint8_t byte) override { console_.write(std::span(&byte, 1)); }
    void put_text(std::span<const std::uint8_t> text) override { console_.write(text); }
    void note(std::string_view text) override { device::report(text); }

    std::optional<FileHandle> create_file(const char* name) override { return files_.create(name); }
    std::optional<FileHandle> open_file(const char* name) override { return files_.open(name); }
    // A read that a signal cut short (a long Intel HEX decode) ends the run there.
    std::optional<std::uint16_t> read_file(FileHandle handle, std::uint8_t* buffer,
                                           std::uint16_t count) override {
        const auto done = files_.read(handle, buffer, count);
        stop_if_interrupted(nullptr);
        return done;
    }
    std::optional<std::uint16_t> write_file(FileHandle handle, const std::uint8_t* buffer,
                                            std::uint16_t count) override {
        return files_.write(handle, buffer, count);
    }
    bool close_file(FileHandle handle) override { return files_.close(handle); }

    std::vector<std::uint8_t> command_tail() override { return tail_; }
    std::array<std::uint16_t, 4> printer_ports() override;

    bool request_event_wait(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) override {
        return timer_.request(microseconds, event);
    }

    void port_out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t address) override;

  private:
    device::PortDevice* device_at(std::uint16_t base);
    void stop_if_interrupted(device::PortDevice* device);

    Console& console_;
    PortTable& ports_;
    std::vector<std::uint8_t> tail_;
    DosFiles files_;
    EventTimer timer_;
};

}  // namespace kelpor::host

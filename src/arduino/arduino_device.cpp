#include "arduino/arduino_device.h"

#include <exception>

namespace kelpor::arduino {
namespace {

// What a run that is ending gives the sketch to answer what is on its way and LEAVE_PROGMODE.
constexpr std::chrono::milliseconds kReleaseLimit{1000};

}  // namespace

ArduinoDevice::ArduinoDevice(const ArduinoOptions& options, std::chrono::seconds sync_limit)
    : options_(options), sync_limit_(sync_limit) {
    line_.emplace(options.path, options.baud);
    stk500_.emplace(*line_);
}

ArduinoDevice::~ArduinoDevice() { finish(); }

std::string ArduinoDevice::no_sketch() const {
    return "no ArduinoISP sketch answered on " + options_.path + " within " +
           std::to_string(sync_limit_.count()) +
           " s: check that the Arduino runs the sketch (File, Examples, 11.ArduinoISP), that its "
           "BAUDRATE is " +
           std::to_string(options_.baud) + " (baud=N for another), that " + options_.path +
           " is its port, and that you are in the dialout group";
}

void ArduinoDevice::enter(std::uint8_t device_code, std::uint32_t flash_size) {
    if (!stk500_->sync(sync_limit_)) throw device::DeviceError(no_sketch());
    stk500_->set_device(device_code, flash_size);
    in_progmode_ = true;
    stk500_->leave_progmode();
    stk500_->enter_progmode();
}

void ArduinoDevice::send(const device::FourBytes& instruction) {
    stk500_->send_universal(instruction);
}

std::uint8_t ArduinoDevice::answer() { return stk500_->take_universal(); }

void ArduinoDevice::leave() {
    stk500_->leave_progmode();
    in_progmode_ = false;
}

void ArduinoDevice::release() {
    if (!in_progmode_ || !stk500_) return;
    in_progmode_ = false;
    stk500_->leave_progmode_within(kReleaseLimit);
}

// Nothing is kept; the port closes whatever the sketch still answers.
void ArduinoDevice::finish() {
    try {
        release();
    } catch (const std::exception&) {
        // The run has said what failed; the sketch resynchronises on the next run.
    }
    stk500_.reset();
    line_.reset();
}

std::unique_ptr<device::Device> open_arduino_device(const std::string& description) {
    return std::make_unique<ArduinoDevice>(parse_arduino_description(description));
}

}  // namespace kelpor::arduino

#include "sim/sim_device.h"

#include <exception>

#include "device/report.h"

namespace kelpor::sim {

SimDevice::SimDevice(const SimOptions& options, std::uint16_t base)
    : base_(base),
      state_path_(options.state_path),
      lock_(state_path_ ? std::make_optional<ChipFileLock>(*state_path_) : std::nullopt),
      chip_(clock_, options.config,
            state_path_ ? load_state_file(*state_path_) : ChipMemory::blank()) {
    const std::uint64_t start_us = clock_.now_us();
    if (options.vcd_path) {
        trace_.emplace(*options.vcd_path, chip_.pins(), start_us);
        chip_.subscribe(*trace_);
    }
    if (options.log_path) {
        log_.emplace(*options.log_path, start_us, options.config);
        chip_.on_instruction = [this](const Instruction& i) { log_->record(i); };
    }
}

SimDevice::~SimDevice() {
    try {
        finish();
    } catch (const std::exception& e) {
        device::report(e.what());
    }
}

// Each step is tried even when an earlier one failed; the first failure is the one thrown.
void SimDevice::finish() {
    if (finished_) return;
    finished_ = true;
    std::exception_ptr failure;
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    if (state_path_) attempt([&] { save_state_file(*state_path_, chip_.finish_cycles()); });
    if (trace_) attempt([&] { trace_->close(); });
    if (log_) attempt([&] { log_->close(); });
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::uint16_t base) {
    return std::make_unique<SimDevice>(parse_sim_description(description), base);
}

}  // namespace kelpor::sim

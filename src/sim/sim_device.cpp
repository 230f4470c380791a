#include "sim/sim_device.h"

#include <unistd.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "device/report.h"
#include "sim/chip.h"
#include "sim/clock.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "sim/vcd_trace.h"

namespace kelpor::sim {
namespace {

class SimDevice final : public device::PortDevice {
  public:
    SimDevice(const SimOptions& options, std::uint16_t base)
        : base_(base),
          state_path_(options.state_path
                          ? std::make_optional(resolve_state_path(*options.state_path))
                          : std::nullopt),
          lock_(state_path_ ? std::make_optional<ChipFileLock>(*state_path_) : std::nullopt),
          loaded_(state_path_ ? load_state_file(*state_path_) : ChipMemory::blank()),
          file_existed_(state_path_ && ::access(state_path_->c_str(), F_OK) == 0),
          chip_(clock_, options.config, loaded_),
          start_us_(clock_.now_us()) {
        if (options.vcd_path) trace_.emplace(*options.vcd_path, chip_.pins());
    }

    ~SimDevice() override {
        try {
            finish();
        } catch (const std::exception& e) {
            device::report(e.what());
        }
    }

    void write_data(std::uint8_t value) override {
        chip_.write_data(value);
        if (trace_) trace_->record(clock_.now_us() - start_us_, chip_.pins());
    }

    std::uint8_t read_status() override { return chip_.read_status(); }

    std::uint16_t base() const override { return base_; }

    std::vector<std::string> files() const override {
        if (!state_path_) return {};
        return {*state_path_, *state_path_ + ".lock"};
    }

    void finish() override {
        if (finished_) return;
        finished_ = true;
        std::exception_ptr failure;
        // A chip the run did not change is not written again.
        if (state_path_ && (!file_existed_ || chip_.finish_cycles() != loaded_)) {
            try {
                save_state_file(*state_path_, chip_.finish_cycles());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (trace_) {
            try {
                trace_->close();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

  private:
    std::uint16_t base_;
    std::optional<std::string> state_path_;
    std::optional<ChipFileLock> lock_;  // held until the state is saved and the device gone
    ChipMemory loaded_;                 // the chip as the run found it
    bool file_existed_;
    MonotonicClock clock_;
    Chip chip_;
    std::uint64_t start_us_;
    std::optional<VcdTrace> trace_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::uint16_t base) {
    return std::make_unique<SimDevice>(parse_sim_description(description), base);
}

}  // namespace kelpor::sim

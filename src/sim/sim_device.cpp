#include "sim/sim_device.h"

#include <unistd.h>

#include <exception>

#include "device/posix.h"
#include "device/report.h"

namespace kelpor::sim {
namespace {

constexpr const char* kTrace = "the trace";
constexpr const char* kLog = "the instruction log";

// The path, once resolve_kept_path finds that it may be kept.
std::optional<std::string> kept(const std::optional<std::string>& path, const char* what) {
    if (path) resolve_kept_path(*path, what);
    return path;
}

// The chip in the socket: an existing file's, which part= must not contradict, or a blank one.
ChipMemory chip_in_socket(const std::optional<std::string>& path, bool exists,
                          std::optional<Part> named, Part default_part) {
    if (!path || !exists) return ChipMemory::blank(named.value_or(default_part));
    ChipMemory memory = load_state_file(*path);
    if (named && *named != memory.part)
        throw device::DeviceUsageError("the chip file " + *path + " holds an " +
                                       std::string(part_name(memory.part)) + ", not the " +
                                       std::string(part_name(*named)) +
                                       " that part= names (a chip file keeps its part)");
    return memory;
}

// The config, once the part in the socket is known to run at its crystal.
ChipConfig checked(const ChipConfig& config, const ChipMemory& chip) {
    if (const std::string why = crystal_refusal(model_of(chip.part), config); !why.empty())
        throw device::DeviceUsageError("simulated chip option xtal: " + why);
    return config;
}

}  // namespace

// Every file is checked before the lock is taken, so that a refusal leaves no file behind.
SimDevice::SimDevice(const SimOptions& options, std::uint16_t base, Part default_part)
    : base_(base),
      state_path_(options.state_path ? std::make_optional(resolve_state_path(*options.state_path))
                                     : std::nullopt),
      vcd_path_(kept(options.vcd_path, kTrace)),
      log_path_(kept(options.log_path, kLog)),
      lock_(state_path_ ? std::make_optional<ChipFileLock>(*state_path_) : std::nullopt),
      file_existed_(state_path_ && ::access(state_path_->c_str(), F_OK) == 0),
      loaded_(chip_in_socket(state_path_, file_existed_, options.part, default_part)),
      chip_(clock_, checked(options.config, loaded_), loaded_) {
    const std::uint64_t start_us = clock_.now_us();
    if (vcd_path_) {
        trace_.emplace(*vcd_path_, chip_.pins(), start_us);
        chip_.subscribe(*trace_);
    }
    if (log_path_) {
        log_.emplace(*log_path_, start_us, chip_);
        chip_.subscribe(*log_);
    }
}

SimDevice::~SimDevice() {
    try {
        finish();
    } catch (const std::exception& e) {
        device::report(e.what());
    }
}

std::vector<std::string> SimDevice::files() const {
    std::vector<std::string> files;
    if (state_path_) files = {*state_path_, *state_path_ + ".lock"};
    for (const auto* output : {&vcd_path_, &log_path_})
        if (*output) files.push_back(**output);
    return files;
}

// Each step is tried even when an earlier one failed; the first failure is the one thrown. A
// chip the run did not change is not written again.
void SimDevice::finish() {
    if (finished_) return;
    finished_ = true;
    if (const std::string shorts = short_phase_report(chip_); !shorts.empty())
        device::report(shorts);
    std::exception_ptr failure;
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    if (state_path_ && (!file_existed_ || chip_.finish_cycles() != loaded_))
        attempt([&] { save_state_file(*state_path_, chip_.finish_cycles()); });
    if (trace_) attempt([&] { trace_->close(); });
    if (log_) attempt([&] { log_->close(); });
    if (failure) std::rethrow_exception(failure);
}

std::vector<SimFile> sim_files(const SimOptions& options) {
    std::vector<SimFile> files;
    if (options.state_path) {
        const std::string& path = *options.state_path;
        files.push_back({path, "the chip file", false});
        files.push_back(
            {device::follow_links(path).value_or(path) + ".lock", "the lock file", false});
    }
    if (options.vcd_path) files.push_back({*options.vcd_path, kTrace, true});
    if (options.log_path) files.push_back({*options.log_path, kLog, true});
    return files;
}

std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::uint16_t base, Part default_part) {
    return std::make_unique<SimDevice>(parse_sim_description(description), base, default_part);
}

}  // namespace kelpor::sim

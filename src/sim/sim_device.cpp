#include "sim/sim_device.h"

#include <unistd.h>

#include <exception>
#include <stdexcept>

#include "sim/part_model.h"
#include "sys/posix.h"
#include "sys/report.h"
#include "sys/usage_error.h"
#include "text/hex.h"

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
                          const PartModel* named, const PartModel& default_part) {
    if (!path || !exists) return ChipMemory(named ? *named : default_part);
    ChipMemory memory = load_state_file(*path);
    if (named && named != memory.part)
        throw sys::UsageError("the chip file " + *path + " holds an " +
                              std::string(memory.part->name) + ", not the " +
                              std::string(named->name) +
                              " that part= names (a chip file keeps its part)");
    return memory;
}

// Whether the chip file is there. One that is there must hold a chip: it is checked before its
// lock is taken, so that a file that holds none (an image named by mistake) gets no lock file.
bool chip_file_there(const std::optional<std::string>& path) {
    if (!path || ::access(path->c_str(), F_OK) != 0) return false;
    load_state_file(*path);
    return true;
}

// The config, once the part in the socket is known to run at its crystal.
ChipConfig checked(const ChipConfig& config, const ChipMemory& chip) {
    if (const std::string why = crystal_refusal(*chip.part, config); !why.empty())
        throw sys::UsageError("simulated chip option xtal: " + why);
    return config;
}

// The part's code memory holds the address: an AT89S51's ends at 0FFFh.
void check_stuck_address(std::optional<std::uint16_t> stuck, const PartModel& part) {
    const std::size_t code_size = part.code_size;
    if (stuck && *stuck >= code_size)
        throw sys::UsageError("simulated chip option \"stuck=" + text::hex_h(*stuck, 4) +
                              "\": the " + std::string(part.name) + "'s code memory ends at " +
                              text::hex_h(code_size - 1, 4));
}

}  // namespace

// Every file is checked before the lock is taken, so that a refusal leaves no file behind.
SimDevice::SimDevice(const SimOptions& options, const PartModel& default_part)
    : state_path_(options.state_path ? std::make_optional(resolve_state_path(*options.state_path))
                                     : std::nullopt),
      vcd_path_(kept(options.vcd_path, kTrace)),
      log_path_(kept(options.log_path, kLog)),
      file_existed_(chip_file_there(state_path_)),
      lock_(file_existed_ ? std::make_optional<ChipFileLock>(*state_path_) : std::nullopt),
      loaded_(chip_in_socket(state_path_, file_existed_, options.part, default_part)),
      chip_(clock_, checked(options.config, loaded_), loaded_) {
    check_stuck_address(options.config.stuck, *loaded_.part);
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
        sys::report(e.what());
    }
}

// A new chip file is locked only now, and not made when another run made it meanwhile.
void SimDevice::save_chip() {
    const std::string& path = *state_path_;
    const char* const kept =
        file_existed_ ? "; it keeps its old content" : "; this run's chip is not kept";
    try {
        if (!lock_) {
            lock_.emplace(path);
            if (::access(path.c_str(), F_OK) == 0)
                throw device::DeviceError("the chip file " + path +
                                          " was made by another run while this one ran");
        }
        save_state_file(path, chip_.finish_cycles());
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what() + std::string(kept));
    }
}

// Each step is tried even when an earlier one failed; the first failure is the one thrown. A
// chip the run did not change is not written, nor made.
void SimDevice::finish() {
    if (finished_) return;
    finished_ = true;
    if (const std::string shorts = short_phase_report(chip_); !shorts.empty()) sys::report(shorts);
    std::exception_ptr failure;
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    if (state_path_ && chip_.finish_cycles() != loaded_) attempt([&] { save_chip(); });
    if (trace_) attempt([&] { trace_->close(); });
    if (log_) attempt([&] { log_->close(); });
    if (failure) std::rethrow_exception(failure);
}

void SimDevice::abandon() {
    finished_ = true;
    trace_.reset();
    log_.reset();
}

std::vector<device::DeviceFile> sim_files(const SimOptions& options) {
    const auto reached = [](const std::string& path) {
        return sys::follow_links(path).value_or(path);
    };
    std::vector<device::DeviceFile> files;
    if (options.state_path) {
        const std::string state = reached(*options.state_path);
        const std::string lock = state + ".lock";
        files.push_back({state, "the chip file " + *options.state_path, false});
        files.push_back({lock, "the lock file " + lock, false});
    }
    if (options.vcd_path)
        files.push_back(
            {reached(*options.vcd_path), std::string(kTrace) + " " + *options.vcd_path, true});
    if (options.log_path)
        files.push_back(
            {reached(*options.log_path), std::string(kLog) + " " + *options.log_path, true});
    return files;
}

std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::string_view new_chip) {
    const SimOptions options = parse_sim_description(description);
    const PartModel* model = new_chip.empty() ? &default_model() : model_named(new_chip);
    if (!model && !options.part)
        throw sys::UsageError("there is no simulated " + std::string(new_chip) +
                              " (part=NAME makes one of the " + part_names() + ")");
    return std::make_unique<SimDevice>(options, model ? *model : default_model());
}

}  // namespace kelpor::sim

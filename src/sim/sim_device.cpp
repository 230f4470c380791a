#include "sim/sim_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <tuple>

#include "sim/part_model.h"
#include "sys/posix.h"
#include "sys/report.h"
#include "sys/usage_error.h"
#include "text/hex.h"

namespace kelpor::sim {
namespace {

constexpr const char* kTrace = "the trace";
constexpr const char* kLog = "the instruction log";

// The path, once find_kept_place finds that it may be kept.
std::optional<std::string> kept(const std::optional<std::string>& path, const char* what) {
    if (path) find_kept_place(*path, what);
    return path;
}

// The chip in the socket: an existing file's, which part= must not contradict, or a blank one.
ChipMemory chip_in_socket(const std::optional<std::string>& path,
                          const std::optional<ChipFileLock>& lock, const PartModel* named,
                          const PartModel& default_part) {
    if (!path || !lock) return ChipMemory(named ? *named : default_part);
    ChipMemory memory = read_state(lock->state_fd(), *path);
    if (named && named != memory.part)
        throw sys::UsageError("the chip file " + *path + " holds an " +
                              std::string(memory.part->name) + ", not the " +
                              std::string(named->name) +
                              " that part= names (a chip file keeps its part)");
    return memory;
}

// Whether the chip file is there. One that is there must hold a chip: it is checked before its
// lock is taken, so that a file that holds none (an image named by mistake) gets no lock file.
bool chip_file_there(const std::optional<sys::Place>& place) {
    if (!place || !place->file()) return false;
    load_state_file(place->path());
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
    : given_state_path_(options.state_path),
      state_place_(options.state_path ? std::make_optional(find_state_place(*options.state_path))
                                      : std::nullopt),
      state_path_(state_place_ ? std::make_optional(state_place_->path()) : std::nullopt),
      vcd_path_(kept(options.vcd_path, kTrace)),
      log_path_(kept(options.log_path, kLog)),
      file_existed_(chip_file_there(state_place_)),
      lock_(file_existed_ ? std::make_optional<ChipFileLock>(*state_place_) : std::nullopt),
      loaded_(chip_in_socket(state_path_, lock_, options.part, default_part)),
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
            lock_.emplace(*state_place_);
            if (lock_->state_fd() >= 0)
                throw device::DeviceError("the chip file " + path +
                                          " was made by another run while this one ran");
        }
        save_state_file(*state_place_, chip_.finish_cycles());
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what() + std::string(kept));
    }
}

// Each step is tried even when an earlier one failed, and every failure is said: the last is
// the one thrown, each before it on standard error as the next comes. A chip the run did not
// change is not written, nor made.
void SimDevice::finish() {
    if (finished_) return;
    finished_ = true;
    if (const std::string shorts = short_phase_report(chip_); !shorts.empty()) sys::report(shorts);
    std::string failure;  // the last; each one before it is said as the next comes
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            if (!failure.empty()) sys::report(failure);
            failure = e.what();
        }
    };
    if (state_path_ && chip_.finish_cycles() != loaded_) attempt([&] { save_chip(); });
    if (trace_) attempt([&] { trace_->close(); });
    if (log_) attempt([&] { log_->close(); });
    if (!failure.empty()) throw std::runtime_error(failure);
}

void SimDevice::abandon() {
    finished_ = true;
    trace_.reset();
    log_.reset();
}

namespace {

// The lock file beside a chip file's place, as an open would reach it.
sys::FileId lock_file_id(const sys::Place& state) {
    struct stat st {};
    const std::string name = state.name() + ".lock";
    if (::fstatat(state.directory(), name.c_str(), &st, 0) == 0) return {st.st_dev, st.st_ino, {}};
    ::fstat(state.directory(), &st);  // a directory held open: cannot fail
    return {st.st_dev, st.st_ino, name};
}

}  // namespace

std::vector<device::DeviceFile> SimDevice::files() const {
    std::vector<device::DeviceFile> files;
    if (state_place_) {
        const std::string lock = *state_path_ + ".lock";
        files.push_back(
            {*state_path_, "the chip file " + *given_state_path_, false, state_place_->id()});
        files.push_back({lock, "the lock file " + lock, false,
                         lock_ ? lock_->lock_id() : lock_file_id(*state_place_)});
    }
    for (const auto& [output, path, what] :
         {std::tuple{trace_ ? &trace_->file() : nullptr, vcd_path_, kTrace},
          std::tuple{log_ ? &log_->file() : nullptr, log_path_, kLog}})
        if (output)
            files.push_back(
                {output->target(), std::string(what) + " " + *path, true, output->id()});
    return files;
}

std::vector<device::DeviceFile> sim_files(const SimOptions& options) {
    const auto reached = [](const std::string& path, std::string shown, bool output) {
        const sys::Lookup found = sys::find_place(path);
        if (!found.place) return device::DeviceFile{path, std::move(shown), output};
        return device::DeviceFile{found.place->path(), std::move(shown), output, found.place->id()};
    };
    std::vector<device::DeviceFile> files;
    if (options.state_path) {
        files.push_back(
            reached(*options.state_path, "the chip file " + *options.state_path, false));
        const std::string lock = files.back().path + ".lock";
        files.push_back(reached(lock, "the lock file " + lock, false));
    }
    if (options.vcd_path)
        files.push_back(
            reached(*options.vcd_path, std::string(kTrace) + " " + *options.vcd_path, true));
    if (options.log_path)
        files.push_back(
            reached(*options.log_path, std::string(kLog) + " " + *options.log_path, true));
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

#include "bench_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "calibration/calibration.h"

namespace kelpor::bench {
namespace {

int open_null() {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
    return fd;
}

}  // namespace

std::unique_ptr<sim::SimDevice> open_bench_chip(const char* description) {
    return std::make_unique<sim::SimDevice>(sim::parse_sim_description(description));
}

host::PortTable BenchHost::table_of(std::unique_ptr<device::PortDevice> device) {
    host::PortTable table;
    table.devices[0] = std::move(device);
    table.bases[0] = host::conventional_base(0);
    return table;
}

BenchHost::BenchHost(std::unique_ptr<device::PortDevice> device, const parts::Part& part)
    : null_fd_(open_null()),
      console_(false, null_fd_),
      ports_(table_of(std::move(device))),
      platform_(console_, ports_, {}, files::ImageFormat::Detect),
      part_(part) {}

BenchHost::~BenchHost() {
    try {
        ports_.devices[0]->finish();
    } catch (const std::exception&) {
        // A chip without a state file or trace has nothing to put away.
    }
    ::close(null_fd_);
}

std::unique_ptr<Run> BenchHost::calibrated_run(std::uint16_t cal_target) {
    auto run = std::make_unique<Run>(platform_, cal_target, PartChoice{&part_});
    const std::uint16_t base = ports_.bases[0];
    run->state.lpt_base = platform_.printer_ports();
    run->state.data_port = base;
    run->state.status_port = static_cast<std::uint16_t>(base + 1);
    calibration::calibrate_delay(*run);
    return run;
}

}  // namespace kelpor::bench

#include "gpio_access.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cable/pinout.h"
#include "gpio/gpio_kernel.h"
#include "gpio/gpio_port.h"

namespace kelpor::bench {
namespace {

constexpr int kAccesses = 20000;

// The device string to measure on, or nullopt where there is no GPIO chip this user can open.
std::optional<std::string> gpio_device() {
    if (const char* chosen = std::getenv("KELPOR_BENCH_GPIO")) return std::string(chosen);
    for (const std::string& path : gpio::linux_gpio_kernel().chip_paths())
        if (::access(path.c_str(), R_OK | W_OK) == 0) return "gpio:" + path;
    return std::nullopt;
}

template <typename Access>
double us_per_access(Access&& access) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kAccesses; ++i) access(i);
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / kAccesses;
}

}  // namespace

void print_gpio_access(int number) {
    const std::optional<std::string> device = gpio_device();
    if (!device) return;
    std::fprintf(stderr, "GPIO access on %s...\n", device->c_str());
    std::printf("%d. One GPIO access on %s, %d of each back to back: a data write that sets\n",
                number, device->c_str(), kAccesses);
    std::printf("   one line (SCK) and a status read (MISO), in us; RESET stays low\n");
    std::unique_ptr<device::PortDevice> port;
    try {
        port = gpio::open_gpio_device(*device);
    } catch (const std::runtime_error& e) {  // a device error, or a malformed description
        std::printf("   not measured: %s\n\n", e.what());
        return;
    }
    const double write_us = us_per_access(
        [&](int i) { port->write_data(i % 2 == 0 ? cable::kCable.sck : std::uint8_t{0}); });
    const double read_us = us_per_access([&](int) { port->read_status(); });
    port->finish();
    std::printf("   %-10s %10s\n", "write_us", "read_us");
    std::printf("   %-10.3f %10.3f\n\n", write_us, read_us);
}

}  // namespace kelpor::bench

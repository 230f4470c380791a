// kelpor-bench-read: the program's own read of an AT89S52's flash, on the Linux platform in
// this process, through /dev/parport0 (kelpor-bench preloads the printer-port stand-in, with
// the simulated chip behind it): a page at a time, as the part's row gives it, or a byte at a
// time, with the row's page read taken away, which the real kelpor never does on the lines.
// Calibrated as the program does at its start, at the calibrated delays or at a crystal. The
// figures come from the chip's instruction log, as for the real kelpor.
//   kelpor-bench-read page|byte XTAL_HZ BYTES     (XTAL_HZ 0: the calibrated delays)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "bench_host.h"
#include "link/instructions.h"
#include "ops/operations.h"
#include "parts/parts.h"
#include "ppdev/ppdev_port.h"

int main(int argc, char** argv) {
    using namespace kelpor;
    if (argc != 4 || (std::string_view(argv[1]) != "page" && std::string_view(argv[1]) != "byte")) {
        std::fprintf(stderr, "usage: kelpor-bench-read page|byte XTAL_HZ BYTES\n");
        return 2;
    }
    try {
        parts::Part part = *parts::part_named("AT89S52");
        if (std::string_view(argv[1]) == "byte") part.flash.page_read = {};
        bench::BenchHost host(ppdev::open_ppdev_port("/dev/parport0"), part);
        host.set_crystal_hz(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        const auto run = host.calibrated_run(kCalTarget);
        run->state.mem_letter = 'F';
        run->state.image_size = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
        ops::read_chip_into_buffer(*run);
        link::release_port(*run);
    } catch (const ProgramExit& exit) {
        std::fprintf(stderr, "kelpor-bench-read: the run ended with exit %u\n", exit.code);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelpor-bench-read: %s\n", e.what());
        return 1;
    }
    return 0;
}

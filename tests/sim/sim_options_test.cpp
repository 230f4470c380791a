// The simulated chip's device strings.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "device/port_device.h"
#include "sys/usage_error.h"

namespace kelpor {
namespace {

using sim::ChipConfig;
using sim::SimOptions;

SimOptions with(void (*change)(SimOptions&)) {
    SimOptions o;
    change(o);
    return o;
}

struct Good {
    const char* description = nullptr;
    SimOptions expected;
};

TEST(SimOptions, Accepted) {
    const Good kCases[] = {
        {"sim", {}},
        {"sim:chip.sim", with([](SimOptions& o) { o.state_path = "chip.sim"; })},
        {"sim:/tmp/a b/c.sim,nochip", with([](SimOptions& o) {
             o.state_path = "/tmp/a b/c.sim";
             o.config.nochip = true;
         })},
        {"sim,stuck=0x123", with([](SimOptions& o) { o.config.stuck = 0x123; })},
        {"sim,stuck=1FFFh", with([](SimOptions& o) { o.config.stuck = 0x1FFF; })},
        {"sim,stuck=291", with([](SimOptions& o) { o.config.stuck = 0x291; })},
        {"sim,stuck=0010", with([](SimOptions& o) { o.config.stuck = 0x10; })},
        {"sim,stuck=0", with([](SimOptions& o) { o.config.stuck = 0; })},
        {"sim,write-us=20,erase-ms=3,io-us=0", with([](SimOptions& o) {
             o.config.write_us = 20;
             o.config.erase_us = 3000;
             o.config.io_us = 0;
         })},
        {"sim,write-us=4294967295,erase-ms=4294967", with([](SimOptions& o) {
             o.config.write_us = 4294967295u;
             o.config.erase_us = 4294967000u;
         })},
        {"sim:c.sim,vcd=out/t.vcd", with([](SimOptions& o) {
             o.state_path = "c.sim";
             o.vcd_path = "out/t.vcd";
         })},
        {"sim,log=chip.log,vcd=t.vcd", with([](SimOptions& o) {
             o.log_path = "chip.log";
             o.vcd_path = "t.vcd";
         })},
        {"sim,xtal=11.0592MHz", with([](SimOptions& o) { o.config.xtal_hz = 11059200; })},
        {"sim,xtal=24000000", with([](SimOptions& o) { o.config.xtal_hz = 24000000; })},
        {"sim:c.sim,xtal=3.6864mhz", with([](SimOptions& o) {
             o.state_path = "c.sim";
             o.config.xtal_hz = 3686400;
         })},
    };
    for (const Good& c : kCases) {
        try {
            EXPECT_EQ(sim::parse_sim_description(c.description), c.expected) << c.description;
        } catch (const sys::UsageError& e) {
            ADD_FAILURE() << c.description << ": " << e.what();
        }
    }
}

struct Bad {
    const char* description;
    const char* named;  // what the reason must name
};

TEST(SimOptions, RefusedNamingTheOption) {
    const Bad kCases[] = {
        {"sim,fast", "fast"},
        {"sim:c.sim,nochip=1", "nochip=1"},
        {"sim,stuck", "stuck"},
        {"sim,stuck=", "stuck="},
        {"sim,stuck=0x2000", "stuck=0x2000"},
        {"sim,stuck=2000", "stuck=2000"},
        {"sim,stuck=8191", "stuck=8191"},
        {"sim,stuck=12g", "stuck=12g"},
        {"sim,stuck=0xh", "stuck=0xh"},
        {"sim,write-us=-1", "write-us=-1"},
        {"sim,write-us=0x10", "write-us=0x10"},
        {"sim,io-us=99999999999", "io-us=99999999999"},
        {"sim,erase-ms=4294968", "erase-ms=4294968"},
        {"sim,vcd=", "vcd="},
        {"sim,log=", "log="},
        {"sim,log", "log"},
        {"sim,xtal", "xtal"},
        {"sim,xtal=12 MHz", "xtal=12 MHz"},
        {"sim,xtal=1.5Hz", "xtal=1.5Hz"},
        {"sim,xtal=4295MHz", "xtal=4295MHz"},
        {"sim:c.sim,", "\"\""},
        {"sim:", "sim:"},
        {"sim:,nochip", "sim:"},
        {"simulator", "simulator"},
    };
    for (const Bad& c : kCases) {
        try {
            sim::parse_sim_description(c.description);
            ADD_FAILURE() << c.description << " accepted";
        } catch (const sys::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
                << c.description << ": " << e.what();
        }
    }
}

// The reasons that are more than the option's name: a repeated option, a value out of range.
TEST(SimOptions, RefusedSayingWhy) {
    const std::pair<const char*, std::string> kCases[] = {
        {"sim,log=a,log=b", "\"log=b\": \"log\" is given more than once"},
        {"sim:c.sim,write-us=5,nochip,write-us=5",
         "\"write-us=5\": \"write-us\" is given more than once"},
        {"sim,nochip,nochip", "\"nochip\": \"nochip\" is given more than once"},
        {"sim,nochip,nochip=1", "\"nochip=1\": takes no value"},
        {"sim,vcd=a,vcd", "\"vcd\": expects a value after \"=\""},
        {"sim,write-us=4294967296", "\"write-us=4294967296\": out of range (at most 4294967295)"},
        {"sim,io-us=99999999999999999999999",
         "\"io-us=99999999999999999999999\": out of range (at most 4294967295)"},
        {"sim,erase-ms=4294968", "\"erase-ms=4294968\": out of range (at most 4294967)"},
        {"sim,write-us=12x", "\"write-us=12x\": expected a decimal number"},
        {"sim,stuck=2000",
         "\"stuck=2000\": expected a code address in hex below 2000h (0123, 123h or 0x123)"},
        {"sim,xtal=12M", "\"xtal=12M\": expected a frequency (12MHz, 11.0592MHz or 24000000)"},
    };
    for (const auto& [description, reason] : kCases) {
        try {
            sim::parse_sim_description(description);
            ADD_FAILURE() << description << " accepted";
        } catch (const sys::UsageError& e) {
            EXPECT_EQ(e.what(), "simulated chip option " + reason) << description;
        }
    }
}

}  // namespace
}  // namespace kelpor

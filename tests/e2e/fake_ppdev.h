// Runs of the real kelpor on /dev/parport0 as the test interposer presents it
// (tests/support/ppdev_interposer.cpp): the simulated chip stands behind the port, its state in
// a temporary directory that is also the run's working directory, so relative upper-case file
// names are the files there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher.h"
#include "port_record.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor::test {

class FakePpdev : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        write_bytes(path(name), bytes);
    }
    std::string contents(const std::string& name) const { return dir_.contents(name); }

    // The chip's state file (state_layout.h), and the interposer's record of the port after the
    // run (port_record.h).
    std::string chip_state() const { return contents("CHIP.SIM"); }
    std::string port_record() const { return contents("PORT.REC"); }

    // The chip runs at the AT89S8252's fastest crystal, so that these runs of the calibrated
    // delays hold whatever the machine's load does to the port's accesses (under
    // ThreadSanitizer most of all); the phases themselves are tests/link/phases_test.cpp's.
    std::vector<std::string> fake_port_env(const std::string& failure = "",
                                           unsigned write_us = 20) const {
        std::vector<std::string> env{
            std::string("LD_PRELOAD=") + KELPOR_PPDEV_INTERPOSER,
            "KELPOR_FAKE_PPDEV=sim:" + path("CHIP.SIM") + ",write-us=" + std::to_string(write_us) +
                ",xtal=24MHz" + chip_options,
            "KELPOR_FAKE_PPDEV_RECORD=" + path("PORT.REC"),
        };
        if (!failure.empty()) env.push_back("KELPOR_FAKE_PPDEV_FAIL=" + failure);
        return env;
    }

    // Runs on the presented port: on_port().run("/PF1 IMG.BIN") is
    // kelpor --cp437 --lpt1=/dev/parport0 /PF1 IMG.BIN in the directory; by_default() leaves
    // --lpt1 out, so that LPT1 is parport0 by the default table.
    Launcher on_port(const std::string& failure = "", unsigned write_us = 20) const {
        Launcher launcher = by_default(failure, write_us);
        launcher.device = "/dev/parport0";
        return launcher;
    }
    Launcher by_default(const std::string& failure = "", unsigned write_us = 20) const {
        return {.setup = {.cwd = dir_.root(), .extra_env = fake_port_env(failure, write_us)}};
    }

    const std::string& dir() const { return dir_.root(); }

    std::string chip_options;  // more options of the chip behind the port: ",part=at89s52"

  private:
    TempDir dir_;
};

}  // namespace kelpor::test

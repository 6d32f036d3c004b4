// The tool run as a user runs it, with -a iec and lines=gpio, its GPIO
// backend on the stand-in libgpiod (found first on LD_LIBRARY_PATH in place
// of the real one), the stand-in's chip mirrored to a state file that shows
// the lines as the hardware keeps them once the tool has ended.
#pragma once

#include <gtest/gtest.h>

#include "case_name.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "build_tree.h"

namespace gpio_test {

using vestrik::tool::testing::ToolHome;
using vestrik::tool::testing::ToolRun;

inline std::string test_build_dir() { return vestrik::testing::build_dir(); }

// The wiring both sides share: the Raspberry Pi example of the guide.
inline const char *tool_wiring = "chip=gpiochip0\natn=17\nclk=27\ndata=22\nreset=23\n";
inline const unsigned wired_offsets[] = {17, 27, 22, 23};

class ToolOnStandin : public ::testing::Test {
protected:
    // [iec] with lines=gpio and iec_extra; [gpiod_standin] with the same
    // wiring, the home's disk, the state file and board_extra.
    void configure(const std::string &board_extra = "", const std::string &iec_extra = "") {
        home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                                 "/lib/libvestrik-iec.so\nlines=gpio\n" + tool_wiring + iec_extra +
                                 "\n[gpiod_standin]\n" + tool_wiring + "image=" + home.file("disk.d64").string() +
                                 "\nstate=" + home.file("chip.state").string() + "\n" + board_extra);
    }

    ToolRun run(const std::vector<std::string> &args, std::vector<std::string> environment = {},
                const std::string &input = "") {
        environment.push_back("LD_LIBRARY_PATH=" + test_build_dir() + "/lib/gpiod-standin");
        return home.run(args, input, environment);
    }

    // The state file: the wires the host pulled when the process ended
    // ("-----" for none), and each line as the chip keeps it.
    std::string host_pulls() {
        std::ifstream in(home.file("chip.state"));
        std::string word, pulls;
        in >> word >> pulls;
        return pulls;
    }
    struct PinState {
        bool requested = false;
        char value = '-';
    };
    PinState pin(unsigned offset) {
        std::ifstream in(home.file("chip.state"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            unsigned number = 0;
            std::string flags;
            fields >> number >> flags;
            if (number == offset && flags.size() == 3)
                return {flags[0] == 'R', flags[2]};
        }
        return {};
    }

    // The status read with the host stalled 300 µs after each of the
    // drive's first 38 CLK releases in turn (the turnaround's and the first
    // bytes'): each run gives the reference whole, or nothing and an error.
    // board(extra) configures the stand-in's board with that line added.
    // What the refused runs said.
    std::vector<std::string> stalled_status_runs(const std::string &reference,
                                                 const std::function<void(const std::string &)> &board) {
        std::vector<std::string> refused;
        for (unsigned edge = 1; edge <= 38; ++edge) {
            board("stall=" + std::to_string(edge) + ":300\n");
            const ToolRun ran = run({"status", "8"});
            if (ran.status == 0) {
                EXPECT_EQ(ran.out, reference) << "stall after CLK release " << edge;
            } else {
                EXPECT_EQ(ran.out, "") << "stall after CLK release " << edge;
                refused.push_back(ran.err);
            }
        }
        return refused;
    }

    ToolHome home;
};

} // namespace gpio_test

// The line test, `vestrik lines`, on GPIO lines through the stand-in
// libgpiod (its board wired right, and wrong in each of the ways it can
// be: wires shorted, stuck, read the wrong way round, swapped, a line
// another program holds) and on the simulated bus.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

// What the user believes the wiring is ([iec]) and what the board really
// is ([gpiod_standin]): the guide's Raspberry Pi lines unless a case says.
const std::string wiring = "chip=gpiochip0\natn=17\nclk=27\ndata=22\nreset=23\nsrq=24\n";
// Interface B: inverting drivers out, separate inputs for CLK and DATA.
const std::string inverting = "chip=gpiochip0\natn=17\nclk=27\ndata=22\nreset=23\nclk_in=6\ndata_in=13\ninvert_out=yes\n";

struct Case {
    const char *name;
    std::string iec;   // [iec] after lines=gpio
    std::string board; // [gpiod_standin]
    std::vector<std::string> args;
    int status;
    std::vector<const char *> says;
};

ToolRun run_on_standin(ToolHome &home, const Case &c) {
    home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                             "/lib/libvestrik-iec.so\nlines=gpio\n" + c.iec + "\n[gpiod_standin]\nimage=" +
                             home.file("disk.d64").string() + "\n" + c.board);
    return home.run(c.args, "", {"LD_LIBRARY_PATH=" + test_build_dir() + "/lib/gpiod-standin"});
}

TEST(ToolLines, EachWireIsToldOkOrWhatIsWrongWithIt) {
    const std::string no_drive = "faults=absent\n";
    const Case cases[] = {
        {"wired right", wiring, wiring + no_drive, {"lines"}, 0,
         {"ATN    ok", "CLK    ok", "DATA   ok", "RESET  ok", "SRQ    ok", "every wire released"}},
        {"a short", wiring, wiring + no_drive + "short=CLK:DATA\n", {"lines"}, 1,
         {"CLK    shorted to DATA", "DATA   shorted to CLK", "ATN    ok", "the two wires touch"}},
        {"stuck low", wiring, wiring + no_drive + "stuck=DATA:low\n", {"lines"}, 1,
         {"DATA   stuck low", "CLK    ok", "a drive switched off can"}},
        {"stuck high", wiring, wiring + no_drive + "stuck=ATN:high\n", {"lines"}, 1,
         {"ATN    stuck high", "the wire to DIN pin 3"}},
        {"inputs the wrong way round", inverting, inverting + no_drive + "invert_in=yes\n", {"lines"}, 1,
         {"CLK    inverted", "DATA   inverted", "clk_invert_in (or clk_invert_out) does not match", "SRQ    not wired"}},
        {"a line held by another program", wiring, wiring + no_drive + "busy=27:spi0 CS1\n", {"lines"}, 3,
         {"clk=27: line 27 of gpiochip0 is busy, in use by \"spi0 CS1\""}},
        {"a drive", wiring, wiring, {"lines", "8"}, 0,
         {"idle: every wire released", "ATN: answered (DATA asserted) after ", "device 8: answers its address"}},
        {"CLK and DATA swapped", wiring, "chip=gpiochip0\natn=17\nclk=22\ndata=27\nreset=23\nsrq=24\n", {"lines", "8"},
         1, {"CLK and DATA swapped? (DIN pins 4 and 5)"}},
        {"ATN and SRQ swapped", wiring, "chip=gpiochip0\natn=24\nclk=27\ndata=22\nreset=23\nsrq=17\n", {"lines", "8"},
         1, {"ATN and SRQ swapped? (DIN pins 1 and 3)"}},
        {"no drive to answer", wiring, wiring + no_drive, {"lines", "8"}, 1, {"ATN: no answer"}},
    };
    for (const Case &c : cases) {
        ToolHome home;
        const ToolRun run = run_on_standin(home, c);
        EXPECT_EQ(run.status, c.status) << c.name << ":\n" << run.out << run.err;
        for (const char *said : c.says)
            EXPECT_THAT(run.out + run.err, HasSubstr(said)) << c.name;
    }
}

TEST(ToolLines, TheSimulatedBusPassesBothWays) {
    ToolHome home;
    const auto configure = [&](const std::string &extra) {
        home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                                 "/lib/libvestrik-iec.so\nlines=sim\nimage=" + home.file("disk.d64").string() + "\n" +
                                 extra);
    };
    configure("faults=absent\n");
    const ToolRun wires = home.run({"lines"});
    EXPECT_EQ(wires.status, 0) << wires.out << wires.err;
    EXPECT_THAT(wires.out, HasSubstr("SRQ    ok"));
    configure("");
    const ToolRun drive = home.run({"lines", "8"});
    EXPECT_EQ(drive.status, 0) << drive.out << drive.err;
    EXPECT_THAT(drive.out, HasSubstr("ATN: answered (DATA asserted) after "));
}

} // namespace
} // namespace vestrik::tool::testing

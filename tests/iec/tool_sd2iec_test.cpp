// The tool's commands over the simulated wires to the sd2iec firmware (a
// drive written elsewhere), with the standard protocol and with JiffyDOS:
// the table in sd2iec_tool_table.h, and what only the simulated bus has (a
// simulated 1541 beside it, startup commands the drive refuses).
#include "sd2iec_tool_table.h"

#include <cstdlib>
#include "build_tree.h"

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

using vestrik::testing::build_dir;

// A home with its own copy of the test card, the sd2iec at `device` (and
// the `extra` lines in [iec]).
void configure(ToolHome &home, const std::string &extra = "", int device = 8) {
    const std::string devices =
        extra.find("devices=") == std::string::npos ? "devices=" + std::to_string(device) + "\n" : "";
    home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + build_dir() +
                             "/lib/libvestrik-iec.so\nlines=sim\n" + devices + sd2iec_device_keys(home, device) +
                             extra);
}

template <typename Base>
class Sd2iecHome : public Base {
protected:
    void SetUp() override {
        IEC_REQUIRE_SD2IEC();
        write_sd2iec_table_files(home);
    }
    void run_table(const std::vector<Sd2iecStep> &steps) {
        run_sd2iec_table(home, steps, [this](const std::vector<std::string> &args, const std::string &input) {
            return home.run(args, input);
        });
    }
    ToolHome home;
};

// The host's jiffydos= as the parameter.
class ToolOverSd2iec : public Sd2iecHome<::testing::TestWithParam<const char *>> {};
class ToolOverSd2iecWithJiffyDos : public Sd2iecHome<::testing::Test> {};

// Every command with the standard protocol and with JiffyDOS (the host's
// jiffydos=), which must give the same.
TEST_P(ToolOverSd2iec, CommandsOnTheCardsOwnDirectory) {
    configure(home, std::string("jiffydos=") + GetParam() + "\n");
    run_table(sd2iec_card_table());
}

TEST_P(ToolOverSd2iec, InsideADiskImageTheCardHolds) {
    // The drive stays switched on between two runs of the tool: it is in
    // the image from the start.
    configure(home, std::string("jiffydos=") + GetParam() + "\nstartup8=CD:TEST.D64\n");
    run_table(sd2iec_image_table());
}

// 683 sectors over U1, as the tool reads any 1541 disk, over JiffyDOS (the
// standard protocol takes several times as long: bench/iec measures it).
TEST_F(ToolOverSd2iecWithJiffyDos, WholeDiskImageThroughBlockReads) {
    configure(home, "startup8=CD:TEST.D64\n");
    run_table({{{"imgread", "8", "whole.d64"}, 0, {"683"}, {{"whole.d64", card_original("TEST.D64")}}}});
}

TEST_P(ToolOverSd2iec, DetectFindsItBesideASimulated1541) {
    configure(home, std::string("jiffydos=") + GetParam() + "\ndevices=8,9\nimage8=" + home.file("disk.d64").string() +
                        "\n", 9);
    const ToolRun run = home.run({"detect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "8: 1541-II (drive type 1541)\n9: *unknown*, footprint=<C@C@> (drive type unknown)\n");
}

TEST_P(ToolOverSd2iec, AStartupCommandTheDriveRefusesStopsTheOpen) {
    configure(home, "startup8=CD:NOPE.D64\n");
    const ToolRun run = home.run({"status", "8"});
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(home.run({"driver"}).out, HasSubstr("startup8 \"CD:NOPE.D64\": device 8 answered 62,"));
}

INSTANTIATE_TEST_SUITE_P(Jiffydos, ToolOverSd2iec, ::testing::Values("off", "auto"));

} // namespace
} // namespace vestrik::tool::testing

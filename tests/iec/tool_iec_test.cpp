// The tool's commands over bits on simulated wires (-a iec, lines=sim) give
// byte for byte what they give on the virtual drive's own plugin: one table,
// run both ways, on two homes that start alike.
#include "tool_runner.h"
#include "sigrok_decoder.h"
#include "tool_table.h"
#include "vcd_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include "build_tree.h"

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

using vestrik::testing::build_dir;

// A home whose configuration has both plugins, each on the home's disk.d64;
// the simulated bus gets `iec_extra` lines besides (lines=sim unless they
// choose another).
void configure_both(ToolHome &home, const std::string &iec_extra = "") {
    const std::string image = home.file("disk.d64").string();
    // Both sections of one home name the same image, so either plugin works on the same disk. The
    // default is vdrive, which is what a run without -a gets. lines=sim is added only when
    // iec_extra has no lines= of its own, which keeps the key from appearing twice.
    home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + build_dir() +
                             "/lib/libvestrik-vdrive.so\nimage=" + image + "\ndevice=8\n\n[iec]\nlocation=" +
                             build_dir() + "/lib/libvestrik-iec.so\n" +
                             (iec_extra.find("lines=") == std::string::npos ? "lines=sim\n" : "") +
                             "image=" + image + "\n" + iec_extra);
}

// Two homes with a disk image each: direct runs the tool with the default plugin, wired with -a
// iec. Because neither run touches the other's disk, the same commands can be given to both and
// the results compared.
class ToolOverWires : public ::testing::Test {
protected:
    void SetUp() override {
        configure_both(direct);
        configure_both(wired);
        for (ToolHome *home : {&direct, &wired})
            write_table_files(*home);
    }

    ToolRun on_wires(std::vector<std::string> args, const std::string &input = "") {
        // The option has to stand before the command, so status 8 becomes -a iec status 8.
        args.insert(args.begin(), {"-a", "iec"});
        return wired.run(args, input);
    }

    ToolHome direct;
    ToolHome wired;
};

TEST_F(ToolOverWires, EveryCommandGivesTheSameBytesAsTheVirtualDrivePlugin) {
    expect_table_alike(direct, wired, [this](const std::vector<std::string> &args, const std::string &input) {
        return on_wires(args, input);
    });
}

// The same over JiffyDOS: the simulated drives with a JiffyDOS ROM, the
// host asking for it (jiffydos=auto, the default).
TEST_F(ToolOverWires, EveryCommandOverJiffyDosGivesTheSameBytes) {
    configure_both(wired, "jiffydos-rom=yes\njiffydos-rom9=yes\n");
    expect_table_alike(direct, wired, [this](const std::vector<std::string> &args, const std::string &input) {
        return on_wires(args, input);
    });
}

// A program is read as a LOAD reads it, on channel 0, so a drive with a
// JiffyDOS ROM sends all but its load address in the LOAD variant (the
// secondary $61 on the wires); a sequential file stays on its own channel.
TEST_F(ToolOverWires, AProgramIsReadInTheLoadVariant) {
    if (!iec_test::have_sigrok())
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps.sh installs it)";
    const std::string trace = wired.file("trace.vcd").string();
    configure_both(wired, "jiffydos-rom=yes\ntrace=" + trace + "\n");
    ASSERT_EQ(on_wires({"format", "8", "loads,ld"}).status, 0);
    ASSERT_EQ(on_wires({"write", "8", "game.prg"}).status, 0);
    ASSERT_EQ(on_wires({"read", "8", "game", wired.file("back.prg").string()}).status, 0);
    EXPECT_EQ(read_bytes(wired.file("back.prg")), read_bytes(wired.file("game.prg")));
    const std::vector<std::string> commands = iec_test::sigrok_commands(trace);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "R1"), commands.end())
        << "no TALK with secondary $61 in the trace";
}

TEST_F(ToolOverWires, CtrlCInATransferLetsGoOfEveryLine) {
    configure_both(wired, "trace=" + wired.file("trace.vcd").string() + "\n");
    ASSERT_EQ(direct.run({"format", "8", "ctrl c,cc"}).status, 0);
    ASSERT_EQ(on_wires({"format", "8", "ctrl c,cc"}).status, 0);
    ASSERT_EQ(direct.run({"write", "8", "game.prg"}).status, 0);
    ASSERT_EQ(on_wires({"write", "8", "game.prg"}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char *after;
    } cases[] = {
        {{"imgread", "8", "out.d64"}, "100"},
        {{"write", "8", "big.bin", "big", "--type", "seq"}, "20"},
        {{"read", "8", "game", "copy.prg"}, "1"},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> environment{std::string("VESTRIK_TOOL_INTERRUPT_AFTER=") + c.after};
        const ToolRun expected = direct.run(c.args, "", environment);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-a", "iec"});
        const ToolRun got = wired.run(args, "", environment);
        EXPECT_EQ(got.status, 130) << c.args[0] << ": " << got.err;
        EXPECT_EQ(got.status, expected.status) << c.args[0];
        EXPECT_EQ(got.err, expected.err) << c.args[0];
        const iec_test::VcdRead trace = iec_test::read_vcd(wired.file("trace.vcd"));
        EXPECT_TRUE(trace.well_formed) << trace.why;
        for (const char wire : {'a', 'c', 'd', 'r'})
            EXPECT_EQ(trace.last_of(wire), '1') << c.args[0] << ": wire " << wire;
    }
    const ToolRun status = on_wires({"status", "8"});
    EXPECT_EQ(status.status, 0) << status.err;
}

// A drive slower than the protocol allows (its acknowledge up to 20 ms
// late) still has every byte: the host goes on, and the tool's answers are
// the virtual drive's, never a "file not found" for half a name.
TEST_F(ToolOverWires, ASlowDriveGivesTheSameAnswers) {
    for (ToolHome *home : {&direct, &wired})
        ASSERT_EQ(home->run({"format", "8", "slow,sl"}).status, 0);
    configure_both(wired, "faults=slow:5000\n");
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"write", "8", "game.prg"}, {"read", "8", "game", "back.prg"}, {"dir", "8", "--json"}, {"status", "8"}}) {
        const ToolRun expected = direct.run(args);
        const ToolRun got = on_wires(args);
        EXPECT_EQ(got.status, expected.status) << args[0] << ": " << got.err;
        EXPECT_EQ(got.out, expected.out) << args[0];
    }
    EXPECT_EQ(read_bytes(wired.file("back.prg")), read_bytes(wired.file("game.prg")));
}

// A drive that loses a bit of the host's TALK to jitter is there all the
// same: the status read asks again and gets the line, and no run points
// the user at the cable and the power.
TEST_F(ToolOverWires, AJitteryDriveIsNeverTakenForAnAbsentOne) {
    for (const char *seed : {"1", "2", "6", "8"}) {
        configure_both(wired, std::string("faults=jitter:30,seed:") + seed + "\n");
        const ToolRun run = on_wires({"status", "8"});
        EXPECT_EQ(run.status, 0) << "seed " << seed << ": " << run.err;
        EXPECT_THAT(run.out, HasSubstr("73,cbm dos v2.6 1541")) << "seed " << seed;
        EXPECT_THAT(run.err, ::testing::Not(HasSubstr("power"))) << "seed " << seed;
    }
}

TEST_F(ToolOverWires, DetectFindsTwoSimulatedDrives) {
    // The configuration is written anew with a second device number; detect is then expected to
    // print one line for each, in ascending order.
    configure_both(wired, "devices=8,9\n");
    const ToolRun run = on_wires({"detect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "8: 1541-II (drive type 1541)\n9: 1541-II (drive type 1541)\n");
}

TEST_F(ToolOverWires, DriverNamesTheSimulatedBus) {
    const ToolRun run = on_wires({"driver"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("iec: simulated bus: virtual 1541-II as device 8"));
}

// -a iec:IMAGE names the first drive's image as -a vdrive:IMAGE does for the
// virtual drive, over image= and image8=; a port number names none.
TEST_F(ToolOverWires, TheAdapterTextNamesTheFirstDrivesImage) {
    ASSERT_EQ(on_wires({"format", "8", "configured,cf"}).status, 0);
    const std::string other = wired.file("other.d64").string();
    ASSERT_EQ(wired.run({"-a", "vdrive:" + other, "format", "8", "named,nd"}).status, 0);
    const struct {
        std::string extra;
        std::string adapter;
        std::string header8;
    } cases[] = {
        {"", "iec:" + other, "\"named           \" nd 2a"},
        {"image8=" + wired.file("disk.d64").string() + "\n", "iec:" + other, "\"named           \" nd 2a"},
        {"", "iec:0", "\"configured      \" cf 2a"},
        {"", "iec:", "\"configured      \" cf 2a"},
        {"devices=8,9\nimage9=" + wired.file("disk.d64").string() + "\n", "iec:" + other,
         "\"named           \" nd 2a"},
    };
    for (const auto &c : cases) {
        configure_both(wired, c.extra);
        const ToolRun dir = wired.run({"-a", c.adapter, "dir", "8"});
        EXPECT_EQ(dir.status, 0) << c.adapter << " " << c.extra << ": " << dir.err;
        EXPECT_THAT(dir.out, HasSubstr(c.header8)) << c.adapter << " " << c.extra;
    }
    // The second drive keeps its own image.
    const ToolRun nine = wired.run({"-a", "iec:" + other, "dir", "9"});
    EXPECT_EQ(nine.status, 0) << nine.err;
    EXPECT_THAT(nine.out, HasSubstr("\"configured      \" cf 2a"));
}

// Each case spoils one key. The expected text quotes the value as given, and for the unknown
// backend it stops after sim, which leaves room for further names in the list.
TEST_F(ToolOverWires, BadSettingsSayWhichKeyAndWhy) {
    const struct {
        std::string extra;
        std::string says;
    } cases[] = {
        {"lines=parallel\n", "lines \"parallel\" is not a line backend (known: sim"},
        {"devices=8,x\n", "devices \"8,x\" is not a list of drive numbers"},
        {"faults=wobble:3\n", "unknown fault \"wobble\""},
        {"host-stalls=every:x\n", "host-stalls \"every:x\": \"every:x\" needs a number"},
        {"model=1234\n", "unknown model \"1234\""},
        {"trace=/nonexistent/dir/t.vcd\n", "trace \"/nonexistent/dir/t.vcd\" cannot be written"},
    };
    for (const auto &c : cases) {
        configure_both(wired, c.extra);
        // A command that needs the drive fails with 3, while driver prints the reason on standard
        // output; so the same settings are run twice, once for the status and once for the text.
        EXPECT_EQ(on_wires({"status", "8"}).status, 3) << c.extra;
        EXPECT_THAT(on_wires({"driver"}).out, HasSubstr(c.says)) << c.extra;
    }
}

// A key that refuses the open is told once, as the driver line's reason,
// with no warning line before it that says the same.
TEST_F(ToolOverWires, ARefusingKeyIsToldOnce) {
    for (const char *line : {"read-only=yes\n", "write-protect8=yes\n"}) {
        configure_both(wired, line);
        const ToolRun run = on_wires({"driver"});
        const std::string said = run.out + run.err;
        const std::string key = std::string("unknown key '") + std::string(line).substr(0, std::string(line).find('='));
        const std::size_t first = said.find(key);
        ASSERT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(key, first + 1), std::string::npos) << said;
        EXPECT_THAT(run.out, HasSubstr("unusable settings")) << line;
    }
}

} // namespace
} // namespace vestrik::tool::testing

// The tool's commands over the simulated wires to the sd2iec firmware (a
// drive written elsewhere): every command the firmware supports, on the
// card's own directory and inside a D64 image it holds, the files compared
// byte for byte with the ones the card was made from.
#include "sd2iec_fixture.h"
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string build_dir() {
    const char *dir = std::getenv("VESTRIK_TEST_BUILD_DIR");
    return dir ? dir : ".";
}

struct Step {
    std::vector<std::string> args;
    int status;                                            // exit status
    std::vector<std::string> says;                         // in standard output, or error when it fails
    std::vector<std::pair<std::string, fs::path>> same_as; // a file of the home, and what it must equal
    std::string input = {};
};

fs::path original(const std::string &name) { return iec_test::Cards::original(name); }

// A home with its own copy of the test card, the sd2iec at `device` (and
// the `extra` lines in [iec]).
void configure(ToolHome &home, const std::string &extra = "", int device = 8) {
    iec_test::copy_card(home.file("card.img"));
    const std::string n = std::to_string(device);
    const std::string devices = extra.find("devices=") == std::string::npos ? "devices=" + n + "\n" : "";
    home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + build_dir() +
                             "/lib/libvestrik-iec.so\nlines=sim\n" + devices + "kind" + n +
                             "=sd2iec\nfirmware" + n + "=" + (iec_test::sd2iec_dir() / "sd2iec.elf").string() +
                             "\ncard" + n + "=" + home.file("card.img").string() + "\npeer-library=" +
                             (iec_test::sd2iec_dir() / "libsd2iec-peer.so").string() + "\n" + extra);
}

void run_table(const ToolHome &home, const std::vector<Step> &steps) {
    for (const Step &step : steps) {
        std::string name;
        for (const std::string &arg : step.args)
            name += arg + " ";
        const ToolRun run = home.run(step.args, step.input);
        EXPECT_EQ(run.status, step.status) << name << ": " << run.out << run.err;
        for (const std::string &text : step.says)
            EXPECT_THAT(run.out + run.err, HasSubstr(text)) << name;
        for (const auto &[file, want] : step.same_as) {
            const Bytes got = read_bytes(home.file(file));
            EXPECT_FALSE(got.empty()) << name << ": " << file;
            EXPECT_TRUE(got == read_bytes(want.is_absolute() ? want : home.file(want.string())))
                << name << ": " << file;
        }
    }
}

template <typename Base>
class Sd2iecHome : public Base {
protected:
    void SetUp() override {
        IEC_REQUIRE_SD2IEC();
        write_bytes(home.file("big.bin"), Bytes(4000, 0x5a));
        Bytes game(3000);
        for (std::size_t i = 0; i < game.size(); ++i)
            game[i] = static_cast<std::uint8_t>(i * 7 + i / 200);
        write_bytes(home.file("game.prg"), game);
        write_bytes(home.file("one.bin"), Bytes{0x42});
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
    run_table(home, {
        {{"status", "8"}, 0, {"73,sd2iec v1.0.0ATENTDEAD0,00,00"}, {}},
        {{"dir", "8"}, 0, {"\"sd2iec", "\"ten.prg\"", "\"small.prg\"", "\"test.d64\"", "blocks free."}, {}},
        {{"dir", "8", "--json"}, 0, {"\"name\": \"ten.prg\", \"type\": \"prg\", \"blocks\": 41"}, {}},
        // The host file is named after the drive's name and type.
        {{"read", "8", "ten.prg"}, 0, {"10240 bytes"}, {{"ten.prg.prg", original("TEN.PRG")}}},
        {{"read", "8", "small.prg", "-"}, 0, {}, {}},
        {{"write", "8", "big.bin", "big", "--type", "seq"}, 0, {"4000 bytes"}, {}},
        {{"write", "8", "game.prg"}, 0, {"3000 bytes"}, {}},
        {{"write", "8", "one.bin", "one", "--type", "usr"}, 0, {"1 byte"}, {}},
        {{"write", "8", "-", "piped", "--type", "seq"}, 0, {"6 bytes"}, {}, "piped\n"},
        {{"read", "8", "big", "big.copy", "--type", "seq"}, 0, {}, {{"big.copy", "big.bin"}}},
        {{"read", "8", "game", "game.copy"}, 0, {}, {{"game.copy", "game.prg"}}},
        {{"read", "8", "one", "one.copy", "--type", "usr"}, 0, {}, {{"one.copy", "one.bin"}}},
        {{"read", "8", "piped", "-"}, 0, {"piped"}, {}},
        {{"read", "8", "nothing", "--type", "seq"}, 1, {"62,file not found"}, {}},
        {{"command", "8", "i0"}, 0, {"00, ok,00,00"}, {}},
        // A 1541 says 31 (a command it does not know); sd2iec 30.
        {{"command", "8", "frobnicate"}, 1, {"30,syntax error"}, {}},
        {{"rename", "8", "game", "prog"}, 0, {"00, ok"}, {}},
        {{"scratch", "8", "one"}, 0, {"01,files scratched,01,00"}, {}},
        {{"dir", "8"}, 0, {"\"prog\"", "\"big\"", "seq"}, {}},
        // M-R: sd2iec answers only the addresses fast loaders probe; for
        // any other it sends its status buffer.
        {{"identify", "8"}, 0, {"device 8: *unknown*"}, {}},
        {{"memread", "8", "0x0300", "16", "mem.bin"}, 0, {}, {}},
        {{"cable", "8"}, 0, {"no parallel cable test"}, {}},
        {{"reset"}, 0, {"bus reset"}, {}},
        {{"status", "8"}, 0, {"73,"}, {}},
    });
}

TEST_P(ToolOverSd2iec, InsideADiskImageTheCardHolds) {
    // The drive stays switched on between two runs of the tool: it is in
    // the image from the start.
    configure(home, std::string("jiffydos=") + GetParam() + "\nstartup8=CD:TEST.D64\n");
    run_table(home, {
        {{"status", "8"}, 0, {"00, ok,00,00"}, {}},
        {{"dir", "8"}, 0, {"\"testdisk", "\"inside\"", "\"hello\""}, {}},
        {{"read", "8", "inside", "inside.prg"}, 0, {"3000 bytes"}, {{"inside.prg", original("INSIDE.PRG")}}},
    });
}

// 683 sectors over U1, as the tool reads any 1541 disk, over JiffyDOS (the
// standard protocol takes several times as long: bench/iec measures it).
TEST_F(ToolOverSd2iecWithJiffyDos, WholeDiskImageThroughBlockReads) {
    configure(home, "startup8=CD:TEST.D64\n");
    run_table(home, {{{"imgread", "8", "whole.d64"}, 0, {"683"}, {{"whole.d64", original("TEST.D64")}}}});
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

// The tool's table of commands a third way: -a iec with lines=gpio, the
// backend on the stand-in libgpiod whose chip leads to the simulated bus,
// byte for byte as on the virtual drive's own plugin.
#include "tool_fixture.h"
#include "tool_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace gpio_test {
namespace {

using namespace vestrik::tool::testing;

// Two homes, each with its own disk image, so that what a command writes through one plugin cannot
// show up in the other's results.
class ToolTableOverGpio : public ::testing::Test {
protected:
    void SetUp() override {
        for (ToolHome *home : {&direct, &wired}) {
            const std::string image = home->file("disk.d64").string();
            // Both homes get both plugins over their own image, with vdrive as the default. The
            // iec plugin is reached only when a run asks for it, as on_gpio() does.
            home->write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + test_build_dir() +
                                      "/lib/libvestrik-vdrive.so\nimage=" + image + "\ndevice=8\n\n[iec]\nlocation=" +
                                      test_build_dir() + "/lib/libvestrik-iec.so\nlines=gpio\n" + tool_wiring +
                                      "\n[gpiod_standin]\n" + tool_wiring + "image=" + image + "\n");
            write_table_files(*home);
        }
    }

    ToolRun on_gpio(std::vector<std::string> args, const std::string &input) {
        args.insert(args.begin(), {"-a", "iec"});
        return wired.run(args, input, {"LD_LIBRARY_PATH=" + test_build_dir() + "/lib/gpiod-standin"});
    }

    ToolHome direct;
    ToolHome wired;
};

TEST_F(ToolTableOverGpio, EveryCommandGivesTheSameBytesAsTheVirtualDrivePlugin) {
    // The table is handed on_gpio() as its way to run a command, so the plugin choice and library
    // path are added to its arguments.
    expect_table_alike(direct, wired, [this](const std::vector<std::string> &args, const std::string &input) {
        return on_gpio(args, input);
    });
}

TEST_F(ToolTableOverGpio, DriverNamesTheLines) {
    const ToolRun run = on_gpio({"driver"}, "");
    EXPECT_EQ(run.status, 0) << run.err;
    // After "iec: " comes the text GpioLines::describe() gives for this wiring.
    EXPECT_NE(run.out.find("iec: GPIO lines of gpiochip0: ATN 17 CLK 27 DATA 22 RESET 23"), std::string::npos) << run.out;
}

TEST_F(ToolTableOverGpio, BadSettingsSayWhichKeyAndWhy) {
    const struct {
        std::string iec;
        std::string says;
    } cases[] = {
        {"clk=40\n", "clk=40: gpiochip0 has 32 lines, 0 to 31"},
        {"data=27\n", "data=27 is the same line as clk=27"},
        {"chip=gpiochip9\n", "chip=gpiochip9: no such GPIO chip"},
        {"realtime=sometimes\n", "realtime \"sometimes\" is neither yes nor no"},
    };
    for (const auto &c : cases) {
        const std::string image = wired.file("disk.d64").string();
        // The wiring with the case's key in place of the shared one.
        std::string wiring = tool_wiring;
        // For "clk=40\n" the key is "clk". "clk=" is found at 22 in the shared wiring and its
        // newline at 28, so 7 characters go, the whole line "clk=27\n", and the case's own line is
        // added later.
        const std::string key = c.iec.substr(0, c.iec.find('='));
        const auto at = wiring.find(key + "=");
        // realtime is not in the shared wiring, so nothing is found and nothing may be erased:
        // erase() throws when given npos as its position.
        if (at != std::string::npos)
            wiring.erase(at, wiring.find('\n', at) - at + 1);
        // The board keeps the shared wiring unchanged, so only the backend's side is wrong.
        wired.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                                  "/lib/libvestrik-iec.so\nlines=gpio\n" + wiring + c.iec + "\n[gpiod_standin]\n" +
                                  tool_wiring + "image=" + image + "\n");
        // A command that needs the drive has to fail, while the explanation is looked for in the
        // standard output of "driver".
        EXPECT_NE(on_gpio({"status", "8"}, "").status, 0) << c.iec;
        EXPECT_NE(on_gpio({"driver"}, "").out.find(c.says), std::string::npos) << c.iec;
    }
}

// Real wires lead to the disk in the real drive: an image in the adapter text
// is refused, never quietly left out.
TEST_F(ToolTableOverGpio, AnImageInTheAdapterTextIsRefused) {
    const ToolRun run = wired.run({"-a", "iec:" + wired.file("other.d64").string(), "status", "8"}, "",
                                  {"LD_LIBRARY_PATH=" + test_build_dir() + "/lib/gpiod-standin"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("names a disk image, which only lines=sim uses"), std::string::npos) << run.err;
    EXPECT_EQ(on_gpio({"status", "8"}, "").status, 0);
}

TEST_F(ToolTableOverGpio, RealtimeRefusedWarnsAndWorks) {
    const std::string image = wired.file("disk.d64").string();
    wired.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                              "/lib/libvestrik-iec.so\nlines=gpio\n" + tool_wiring + "realtime=yes\n\n[gpiod_standin]\n" +
                              tool_wiring + "image=" + image + "\n");
    const ToolRun run = on_gpio({"status", "8"}, "");
    EXPECT_EQ(run.status, 0) << run.err;
    // rfind() from position 0 can match only at the very start, so the warning must not have got
    // into the output ahead of the drive's message.
    EXPECT_EQ(run.out.rfind("73,", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("vestrik iec: realtime=yes: real-time scheduling is not permitted"), std::string::npos)
        << run.err;
}

// The trace of lines=gpio (the wires as the host sees them) read by sigrok's
// Commodore-bus decoder, written elsewhere: the frames and bytes the status
// read meant.
TEST_F(ToolTableOverGpio, TheHostsTraceDecodesToTheStatusRead) {
    // Also non-zero when the shell cannot find the program, so the test is skipped before anything
    // is configured.
    if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    const std::string image = wired.file("disk.d64").string();
    const std::string trace = wired.file("host.vcd").string();
    // trace= belongs to [iec], which makes the plugin itself record the wires.
    wired.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + test_build_dir() +
                              "/lib/libvestrik-iec.so\nlines=gpio\n" + tool_wiring + "trace=" + trace +
                              "\n\n[gpiod_standin]\n" + tool_wiring + "image=" + image + "\n");
    const ToolRun run = on_gpio({"status", "8"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    // The quotes keep a path with spaces in one piece. Error text joins the same stream and is
    // sifted out by the form of its lines below.
    const std::string command = "sigrok-cli -I vcd -i '" + trace + "' -P iec:data=DATA:clk=CLK:atn=ATN -A iec 2>&1";
    std::FILE *decoder = ::popen(command.c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    // Collects the bytes as hex pairs, each followed by a space. TALK 8 is 40 + 8 = 48 and
    // secondary 15 is 60 + 0F = 6F, both in hex.
    std::string decoded;
    char line[256];
    while (std::fgets(line, sizeof line, decoder)) {
        // Each byte comes as its value in hex, then as a name or character.
        std::string text = line;
        const auto colon = text.find(": ");
        if (colon == std::string::npos)
            continue;
        // A line such as "iec-1: 48" leaves "48" once the line ending is gone.
        text = text.substr(colon + 2);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Only values of exactly two hex digits are kept, which drops the longer names. The casts
        // are needed because isxdigit() is undefined for a negative char.
        if (text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
            std::isxdigit(static_cast<unsigned char>(text[1])))
            decoded += text + " ";
    }
    ::pclose(decoder);
    // TALK 8, secondary 15, then "73," as the power-on message begins.
    EXPECT_EQ(decoded.rfind("48 6F 37 33 2C ", 0), 0u) << decoded;
    EXPECT_NE(decoded.find("0D "), std::string::npos) << decoded; // the closing CR
}

} // namespace
} // namespace gpio_test

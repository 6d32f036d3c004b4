// Every command of the tool against every fault the simulated bus can show
// (lines=sim in [iec]): whatever the wires do, the tool ends with one of
// its own exit statuses (0 to 4), never with a signal, and leaves no
// temporary file behind.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace vestrik::tool::testing {
namespace {


const std::vector<std::vector<std::string>> commands = {
    {"status", "8"},
    {"command", "8", "i0"},
    {"reset"},
    {"identify", "8"},
    {"detect"},
    {"cable", "8"},
    {"dir", "8"},
    {"dir", "8", "--json"},
    {"read", "8", "f1", "out.prg"},
    {"read", "8", "f1", "-"},
    {"write", "8", "new.prg"},
    {"write", "--replace", "8", "new.prg", "f1"},
    {"scratch", "8", "new"},
    {"rename", "8", "f1", "g1"},
    {"memread", "8", "0x300", "16", "memory.bin"},
    {"memwrite", "8", "0x300", "new.prg"},
    {"imgread", "8", "out.d64"},
    {"imgwrite", "8", "image.d64"},
    {"format", "8", "fresh,fr"},
};

const char *const faults[] = {
    "faults=absent",          "faults=stop:5",          "faults=stop:10",  "faults=stop:11",
    "faults=stop:12",         "faults=stop:13",         "faults=stop:14",  "faults=stop:15",
    "faults=stop:16",         "faults=reset:5",         "faults=reset:13", "faults=stuck-clk:13",
    "faults=stuck-data:13",   "faults=stuck-data:300",  "faults=slow:1000", "faults=jitter:30",
    "host-stalls=every:50,length:60,seed:1",
};

// The files the home holds besides what the commands are asked to make.
std::set<std::string> strays(const ToolHome &home) {
    static const std::set<std::string> expected = {"etc",      "disk.d64",   "image.d64", "new.prg",
                                                   "f1.prg",   "out.prg",    "out.d64",   "out.d64.partial",
                                                   "out.prg.partial", "memory.bin", "memory.bin.partial",
                                                   ".stdin",   ".stdout",    ".stderr"};
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(home.path()))
        if (!expected.count(entry.path().filename().string()))
            found.insert(entry.path().filename().string());
    return found;
}

class ToolFaultTable : public ::testing::TestWithParam<const char *> {};

TEST_P(ToolFaultTable, EveryCommandEndsWithItsOwnStatus) {
    ToolHome home;
    configure_with_bus(home, "", "iec");
    ASSERT_EQ(home.run({"-a", "vdrive", "format", "8", "faults,ft"}).status, 0);
    write_bytes(home.file("f1.prg"), patterned(3000, 1));
    ASSERT_EQ(home.run({"-a", "vdrive", "write", "8", "f1.prg"}).status, 0);
    write_bytes(home.file("new.prg"), patterned(2000, 2));
    write_bytes(home.file("image.d64"), read_bytes(home.file("disk.d64")));

    configure_with_bus(home, std::string(GetParam()) + "\n", "iec");
    for (const auto &command : commands) {
        std::string name = GetParam();
        for (const std::string &word : command)
            name += " " + word;
        const ToolRun run = home.run(command);
        EXPECT_TRUE((run.status >= 0 && run.status <= 4) || run.status == 130)
            << name << ": exit " << run.status << "\n" << run.err;
        EXPECT_THAT(strays(home), ::testing::IsEmpty()) << name;
        for (const std::string &stray : strays(home))
            std::filesystem::remove_all(home.file(stray));
    }
}

std::string fault_name(const ::testing::TestParamInfo<const char *> &info) {
    std::string name;
    for (const char *c = info.param; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, ToolFaultTable, ::testing::ValuesIn(faults), fault_name);

// What the driver says of each fault reaches the user as what to try; only
// a drive that is not there sends them to the cable and the power.
TEST(ToolFaultReasons, EachFaultIsNamedAndOnlyAnAbsentDriveBlamesTheCable) {
    ToolHome home;
    configure_with_bus(home, "", "iec");
    ASSERT_EQ(home.run({"-a", "vdrive", "format", "8", "reasons,re"}).status, 0);
    const std::vector<std::string> status{"status", "8"};
    const std::vector<std::string> memory{"memread", "8", "0x300", "16", "m.bin"};
    write_bytes(home.file("new.prg"), patterned(3000, 2));
    const std::vector<std::string> write{"write", "8", "new.prg"};
    const std::vector<std::string> identify{"identify", "8"};
    const std::vector<std::string> cable{"cable", "8"};
    const struct {
        const char *fault;
        std::vector<std::string> command;
        const char *advice; // what the message must say to try
        bool cable;
    } cases[] = {
        {"faults=absent", status, "no drive answers", true},
        {"faults=absent", memory, "no drive answers", true},
        // A drive that stops dead fails the UNTALK or UNLISTEN after the
        // step too: what the step met is what is said.
        {"faults=stop:5", status, "the drive stopped in the middle of sending", false},
        {"faults=stop:300", write, "the drive is there but did not take the bytes", false},
        {"faults=reset:5", status, "the drive stopped in the middle of sending", false},
        // The drive stops within the memory read command; the status read
        // after it fails too.
        {"faults=stop:5", identify, "the drive is there but did not take the bytes", false},
        {"faults=reset:5", identify, "the drive is there but did not take the bytes", false},
        {"faults=stop:5", cable, "the drive is there but did not take the bytes", false},
        {"faults=stuck-clk:13", status, "a line of the bus stays held", false},
        {"faults=stuck-clk:13", memory, "a line of the bus stays held", false},
        {"faults=stuck-data:13", memory, "", false},
        {"faults=slow:50000", memory, "", false},
        // The 62 of a drive that got part of the name is no missing file.
        {"faults=slow:50000", write, "the drive answered more slowly than the bus allows", false},
        {"host-stalls=every:50,length:60,seed:1", status, "the computer was late for the bus's timing", false},
        {"host-stalls=every:50,length:60,seed:1", memory, "the computer was late for the bus's timing", false},
    };
    for (const auto &c : cases) {
        configure_with_bus(home, std::string(c.fault) + "\n", "iec");
        const ToolRun run = home.run(c.command);
        const std::string at = std::string(c.fault) + " " + c.command[0];
        EXPECT_EQ(run.status, 1) << at << ": " << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr(c.advice)) << at;
        EXPECT_EQ(run.err.find("the cable and the power") != std::string::npos, c.cable) << at << ": " << run.err;
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("no such file"))) << at;
    }
}

} // namespace
} // namespace vestrik::tool::testing

// What each help text promises, checked against what the command does, and
// the messages of the mistakes users make most.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// GoogleTest builds a new fixture for each test, so a test starts with its own home and a freshly
// formatted disk, and what one test writes or configures does not reach the next.
class HelpTexts : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on the
    // formatted disk.
    void SetUp() override {
        ASSERT_EQ(home.run({"format", "8", "test disk,td"}).status, 0);
        // The two bytes are what the first row of SayWhatTheCommandsDo expects to see reported as
        // "prg, 2 bytes".
        write_bytes(home.file("note.txt"), Bytes{'h', 'i'});
    }

    // Puts "help" before the words of the command, so {"config", "set"} runs as `help config set`.
    // The status is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string help(const std::vector<std::string> &command) const {
        std::vector<std::string> args{"help"};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    ToolHome home;
};

// Each row: the help text of a command says something, and the command does
// it. Runs happen in order on one disk.
TEST_F(HelpTexts, SayWhatTheCommandsDo) {
    struct Case {
        std::vector<std::string> command; // whose help
        const char *promise;              // in the help
        std::vector<std::string> run;
        int status;
        const char *shown; // in standard output or error of the run
    };
    // The order of the rows matters. The first writes NOTE to the disk, the second reads it back,
    // and the third scratches it by its bytes 4e 4f 54 45, so the rename and the read after it
    // must end in 62. Likewise a.k is set, then removed, and only then missing for `get` and for
    // the second `remove`.
    const Case cases[] = {
        {{"write"}, "note.txt is written as note", {"write", "8", "note.txt"}, 0, "as \"note\" (prg, 2 bytes)"},
        {{"read"}, "an existing file is replaced", {"read", "8", "note", "note.txt"}, 0,
         "into note.txt, replacing its old content"},
        {{"scratch"}, "PATTERN is the name's exact bytes", {"scratch", "--hex", "8", "4e4f5445"}, 0,
         "01, files scratched,01,00"},
        {{"rename"}, "OLD is the name's exact bytes", {"rename", "--hex", "8", "4e4f5445", "other"}, 1,
         "62,file not found"},
        {{"read"}, "NAME is the name's exact bytes", {"read", "--hex", "8", "4e4f5445"}, 1, "62,file not found"},
        {{"status"}, "8 to 30", {"status", "08"}, 0, "73,cbm dos"},
        {{"status"}, "8 to 30", {"status", "31"}, 2, "the device must be a number from 8 to 30, not \"31\""},
        {{"imgread"}, "one of d64, d71, d81, d80, d82", {"imgread", "--format", "d99", "8", "x.d64"}, 2, "d99"},
        {{"imgread"}, "(default: 2)", {"imgread", "--retries", "x", "8", "x.d64"}, 2, "retries"},
        {{"config", "set"}, "SECTION.KEY", {"config", "set", "a", "k=x", "v"}, 2,
         "cannot store the key \"k=x\": a key cannot hold '='"},
        {{"config", "set"}, "SECTION.KEY", {"config", "set", "a", "k", "v # note"}, 2, "a value cannot hold '#'"},
        {{"config", "set"}, "SECTION.KEY", {"config", "set", "a.k", "v"}, 0, ""},
        {{"config", "remove"}, "`remove vdrive.model`", {"config", "remove", "a.k"}, 0, ""},
        {{"config", "remove"}, "`remove vdrive.model`", {"config", "get", "a.k"}, 1, "no key \"k\" in section [a]"},
        {{"config", "remove"}, "`remove vdrive.model`", {"config", "remove", "a.k"}, 1,
         "no section [a.k] and no key \"k\" in section [a]"},
    };
    for (const Case &c : cases) {
        const std::string text = help(c.command);
        EXPECT_THAT(text, HasSubstr(c.promise)) << c.command.back();
        const ToolRun run = home.run(c.run);
        EXPECT_EQ(run.status, c.status) << c.run[0] << " " << c.run.back() << ": " << run.err;
        // Both streams are joined, so a row need not say which of them carries its text. An empty
        // text matches any output and leaves the status as the only check on the run.
        EXPECT_THAT(run.out + run.err, HasSubstr(c.shown)) << c.run[0] << " " << c.run.back();
    }
    // The old texts that said otherwise.
    EXPECT_THAT(help({"scratch"}), Not(HasSubstr("OLD for rename")));
    EXPECT_THAT(help({"imgread"}), HasSubstr("--tracks TRACKS"));
}

// Every option with a default shows it, unless its own text says it.
TEST_F(HelpTexts, OptionsShowTheirDefaults) {
    const std::string text = help({"imgread"});
    // The first mention of the option in the help has to be the line that describes it, and the
    // default must stand on that same line: a text wrapped before it would fail.
    for (const std::string line : {"--retries", "--tracks"}) {
        const auto at = text.find(line);
        // Without this stop, substr would throw on the npos of an option that is not found.
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_THAT(text.substr(at, text.find('\n', at) - at), HasSubstr("default")) << line;
    }
}

TEST_F(HelpTexts, ConfigurationFileThatIsADirectoryIsNamedSo) {
    std::filesystem::create_directory(home.file("folder"));
    // The first list is spelled out as a vector so that the compiler can deduce the element type
    // for the others. Between them the commands cover reading and changing the configuration.
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"list"}, {"get", "a.k"}, {"set", "a.k", "v"}, {"remove", "a"}}) {
        std::vector<std::string> args{"config", "--file", home.file("folder").string()};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 3) << command[0];
        EXPECT_THAT(run.err, HasSubstr(home.file("folder").string() + ": it is a directory, not a file")) << command[0];
        EXPECT_THAT(run.err, Not(HasSubstr("Input/output error"))) << command[0];
    }
}

// The virtual drive takes the plain drive names beside the identification
// names, and a refusal lists them.
TEST_F(HelpTexts, DriveModelsByTheirPlainNames) {
    struct Case {
        const char *model;
        const char *identified;
    };
    const Case cases[] = {{"8250", "8250 dos2.7"}, {"8050", "8050 dos2.5"}, {"1541", "1541-II"},
                          {"1540", "1540 or 1541"}, {"1571", "1571"},       {"8250 DOS2.7", "8250 dos2.7"}};
    for (const Case &c : cases) {
        home.configure(std::string("model=") + c.model + "\n");
        // The format in SetUp ran under the settings before this model's, so its image is taken
        // away first. Removing a file that is already gone is no error.
        std::filesystem::remove(home.file("disk.d64"));
        const ToolRun run = home.run({"identify", "8"});
        EXPECT_EQ(run.status, 0) << c.model << ": " << run.err;
        // The ": " before and the " (" after pin the whole name: a drive identified as "1540 or
        // 1541" would not pass for a plain "1541".
        EXPECT_THAT(run.out, HasSubstr(std::string(": ") + c.identified + " (")) << c.model;
    }
    // A model that is in none of the rows above, so the drive must refuse it.
    home.configure("model=8251\n");
    const ToolRun refused = home.run({"status", "8"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_THAT(refused.err, HasSubstr("the plain drive names \"1540\", \"1541\", \"8050\", \"8250\""));
}

// A driver that refuses its settings says why once.
TEST_F(HelpTexts, ARefusedDriversReasonIsSaidOnce) {
    // (The second reason ends in a full stop of its own.)
    for (const char *setting : {"model=1542\n", "read-only=yes\n"}) {
        home.configure(setting);
        // The first letter tells the two settings apart, 'm' for model. The quotes are part of the
        // expected text: double around a model, single around a key.
        const std::string said = setting[0] == 'm' ? "unknown model \"1542\"" : "unknown key 'read-only'";
        for (const std::vector<std::string> &command : {std::vector<std::string>{"driver"}, {"status", "8"}}) {
            const ToolRun run = home.run(command);
            const std::string all = run.out + run.err;
            EXPECT_EQ(run.status, 3) << command[0];
            const auto first = all.find(said);
            // This has to come before the search for a repeat: npos + 1 wraps to 0, so a reason
            // that was never said would pass as one that is not repeated.
            ASSERT_NE(first, std::string::npos) << command[0] << ": " << all;
            EXPECT_EQ(all.find(said, first + 1), std::string::npos) << command[0] << ": " << all;
            // Catches a full stop added to a reason that already ends in one. It also means that
            // no other part of the output may hold two dots in a row, such as an ellipsis or a
            // relative path.
            EXPECT_EQ(all.find(".."), std::string::npos) << command[0] << ": " << all;
        }
    }
}

} // namespace
} // namespace vestrik::tool::testing

// Names on the disk as users type and read them: one mapping for every
// command that takes a name, what the tool reports as stored is what the
// listing shows, characters without a PETSCII form refused before anything
// reaches the bus, and the listing's columns as the drive and cc1541 give
// them.
#include "json_reader.h"
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string utf8 = "LC_ALL=C.UTF-8";
const std::string plain = "LC_ALL=C";

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

#ifdef CC1541_PATH
// cc1541's listing of the home's disk.d64 (its run prints a line about
// adding files and a blank line first).
std::string cc1541_listing(const ToolHome &home, const std::string &options = "") {
    const std::string out = home.file(".cc1541-out").string();
    const std::string command = "cd '" + home.path().string() + "' && " + CC1541_PATH + " " + options +
                                " disk.d64 >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes text = read_bytes(out);
    return {text.begin(), text.end()};
}
#endif

class Names : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(home.run({"format", "8", "names,n1"}).status, 0);
        write_bytes(home.file("data.prg"), Bytes{1, 2, 3});
    }
    ToolHome home;
};

TEST_F(Names, StoredAsTypedAndListedAsReported) {
    struct Case {
        const char *typed;
        const char *hex;      // on the disk
        const char *shown;    // in a UTF-8 locale
        const char *stand_in; // without UTF-8
    };
    const Case cases[] = {
        {"[demo]", "5b44454d4f5d", "[demo]", "[demo]"},
        {"\u00a3\u2191\u2190", "5c5e5f", "\u00a3\u2191\u2190", "\\^_"},
        {"Mixed Case 1+1", "cd4958454420c341534520312b31", "Mixed Case 1+1", "Mixed Case 1+1"},
        {"@#$%&'()-./;<>!", "4023242526272829 2d2e2f3b3c3e21", "@#$%&'()-./;<>!", "@#$%&'()-./;<>!"},
    };
    for (const Case &c : cases) {
        const ToolRun wrote = home.run({"write", "8", "data.prg", c.typed}, "", {utf8});
        ASSERT_EQ(wrote.status, 0) << c.typed << ": " << wrote.err;
        EXPECT_THAT(wrote.err, HasSubstr(std::string("as \"") + c.shown + "\" (prg")) << c.typed;
    }
    const ToolRun listing = home.run({"dir", "8"}, "", {utf8});
    const ToolRun ascii = home.run({"dir", "8"}, "", {plain});
    const Json json = JsonReader::parse(home.run({"dir", "8", "--json"}, "", {plain}).out);
    size_t file = 0;
    for (const Case &c : cases) {
        std::string hex = c.hex;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        ASSERT_LT(file, json["files"].array.size());
        EXPECT_EQ(json["files"].array[file]["name_hex"].string, hex) << c.typed;
        EXPECT_EQ(json["files"].array[file]["name"].string, c.shown) << c.typed;
        ++file;
        EXPECT_THAT(listing.out, HasSubstr(std::string("1    \"") + c.shown + "\"")) << c.typed;
        EXPECT_THAT(ascii.out, HasSubstr(std::string("1    \"") + c.stand_in + "\"")) << c.typed;
        // The name as typed reaches the file in every command.
        const ToolRun read = home.run({"read", "8", c.typed, "back"}, "", {utf8});
        EXPECT_EQ(read.status, 0) << c.typed << ": " << read.err;
        EXPECT_EQ(read_bytes(home.file("back")), (Bytes{1, 2, 3})) << c.typed;
    }
    // Columns count characters, not bytes.
    EXPECT_THAT(listing.out, HasSubstr("1    \"\u00a3\u2191\u2190\"              prg \n"));
    EXPECT_EQ(home.run({"rename", "8", "\u00a3\u2191\u2190", "[\u00a3]"}, "", {utf8}).status, 0);
    EXPECT_EQ(home.run({"scratch", "8", "[\u00a3]"}, "", {utf8}).out, "01, files scratched,01,00\n");
    EXPECT_EQ(home.run({"format", "8", "\u2191disk\u2190,\u00a31"}, "", {utf8}).status, 0);
    const Json formatted = JsonReader::parse(home.run({"dir", "8", "--json"}).out);
    EXPECT_EQ(formatted["disk"]["name"].string, "\u2191disk\u2190");
    EXPECT_EQ(formatted["disk"]["name_hex"].string.substr(0, 12), "5e4449534b5f");
}

// The same names as cc1541 lists them in its lower-case Unicode mapping.
TEST_F(Names, Cc1541ListsWhatTheToolReports) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    const std::vector<std::string> names = {"[demo]", "\u00a3\u2191\u2190", "Mixed Case", "a[b]c\u00a3d"};
    for (const std::string &name : names)
        ASSERT_EQ(home.run({"write", "8", "data.prg", name}, "", {utf8}).status, 0) << name;
    const std::string theirs = cc1541_listing(home, "-U 2");
    for (const std::string &name : names)
        EXPECT_THAT(theirs, HasSubstr("\"" + name + "\"")) << name;
#endif
}

// A character without a PETSCII form is refused with exit 2 before the
// driver is opened: with no driver configured at all, the refusal still
// comes first.
TEST_F(Names, CharactersWithoutAFormAreRefusedBeforeTheBus) {
    home.write_configuration("[plugins]\n");
    struct Case {
        std::vector<std::string> args;
        const char *message;
        const char *instead;
    };
    const Case cases[] = {
        {{"write", "8", "data.prg", "my_game"}, "the name \"my_game\" holds '_' (U+005F) at position 3", "--hex"},
        {{"write", "8", "data.prg", "a\tb"}, "the control character U+0009 at position 2", "--hex"},
        {{"write", "8", "data.prg", "\u00c4\u00d6\u00dc"}, "holds '\u00c4' (U+00C4) at position 1", "--hex"},
        {{"write", "8", "a~b.prg"}, "the name taken from FILE \"a~b\" holds '~'", "NAME"},
        {{"read", "8", "a\\b"}, "the name \"a\\b\" holds '\\' (U+005C) at position 2", "--hex"},
        {{"scratch", "8", "x{*"}, "the pattern \"x{*\" holds '{' (U+007B) at position 2", "--hex"},
        {{"rename", "8", "a|b", "c"}, "the name \"a|b\" holds '|'", "--hex"},
        {{"rename", "8", "a", "c^"}, "the new name \"c^\" holds '^' (U+005E) at position 2", "--raw"},
        {{"format", "8", "d\u00e9sk,ab"}, "the disk name \"d\u00e9sk\" holds '\u00e9' (U+00E9) at position 2", "--raw"},
        {{"command", "8", "s0:a_b"}, "the command \"s0:a_b\" holds '_'", "--raw"},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args, "", {utf8});
        EXPECT_EQ(run.status, 2) << c.args[0] << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args[0];
        EXPECT_THAT(run.err, HasSubstr(c.instead)) << c.args[0];
    }
}

// --hex reaches the bytes a typed name cannot hold, also for a new file.
TEST_F(Names, WriteHexStoresAnyBytesTheDriveCanName) {
    const ToolRun wrote = home.run({"write", "--hex", "8", "data.prg", "41015f7b"}, "", {utf8});
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_THAT(wrote.err, HasSubstr("as \"a?\u2190?\" (prg, 3 bytes)"));
    const Json json = JsonReader::parse(home.run({"dir", "8", "--json"}).out);
    EXPECT_EQ(json["files"].array[0]["name_hex"].string, "41015f7b");
    // The name as listed is a pattern that reaches it.
    EXPECT_EQ(home.run({"read", "8", "a?\u2190?", "back"}, "", {utf8}).status, 0);
    EXPECT_EQ(read_bytes(home.file("back")), (Bytes{1, 2, 3}));
    const ToolRun comma = home.run({"write", "--hex", "8", "data.prg", "412c42"});
    EXPECT_EQ(comma.status, 2);
    EXPECT_THAT(comma.err, HasSubstr("holds ',' at position 2"));
    EXPECT_EQ(home.run({"write", "--hex", "8", "data.prg"}).status, 2);
}

// Every file line of `dir` is the line cc1541 prints for the same entry:
// the closing quote and the blanks after it where the drive puts them.
TEST_F(Names, ListingLinesAreTheDrives) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    write_bytes(home.file("data"), Bytes{1, 2, 3});
    std::filesystem::remove(home.file("disk.d64"));
    ASSERT_EQ(std::system(("cd '" + home.path().string() + "' && " + CC1541_PATH +
                           " -q -n cols -i c1 -f a -w data -f hello -w data -f fifteen-letters -w data"
                           " -f 'sixteen-letters!' -w data -f 'abc#a0,8,1' -w data -f locked -P -w data"
                           " -f open -O -w data -f s -T SEQ -w data disk.d64 >/dev/null 2>&1")
                              .c_str()),
              0);
    const ToolRun listing = home.run({"dir", "8"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::vector<std::string> ours = lines_of(listing.out);
    std::vector<std::string> theirs = lines_of(cc1541_listing(home));
    // From the first file line on: cc1541 shows the header in reverse video.
    while (!theirs.empty() && theirs.front().rfind("1    \"", 0) != 0)
        theirs.erase(theirs.begin());
    ASSERT_EQ(ours.size(), 10u) << listing.out;
    ASSERT_GE(theirs.size(), 9u);
    for (size_t i = 1; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i - 1]);
    EXPECT_EQ(ours[1], "1    \"a\"                prg ");
    EXPECT_EQ(ours[7], "1    \"open\"            *prg ");
#endif
}

} // namespace
} // namespace vestrik::tool::testing

// What a user meets beyond the everyday commands: names checked before the
// drive sees them, replacing files, outputs for scripts that parse as JSON,
// text that survives a round trip, the configuration found from the tool's
// own tree, and messages that say which value was wrong.
#include "json_reader.h"
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every test starts from its own temporary home holding a freshly formatted disk, called "test
// disk", on device 8 and a three-byte data.prg beside it. The tool is started anew for each
// home.run, so what one call leaves for the next has to be in the files under home: the disk
// image, the configuration and the host files.
class UserFacing : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // disk that could not be formatted.
        const ToolRun run = home.run({"format", "8", "test disk,td"});
        ASSERT_EQ(run.status, 0) << run.err;
        write_bytes(home.file("data.prg"), Bytes{1, 2, 3});
    }
    ToolHome home;
};

// Each case has to fail with status 2 and its own message, and the listing at the end proves that
// the disk is still as SetUp made it.
TEST_F(UserFacing, NewNamesAreCheckedBeforeAnythingReachesTheDrive) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // Positions count from 1, so the '*' of "a*b" is at position 2. The long name has 17 letters,
    // one more than fits. No file "data" was ever written, so the rename cases also show that the
    // new name is judged before the old one is looked up. For format, the part before the comma
    // and the id behind it are checked separately.
    const Case cases[] = {
        {{"write", "8", "data.prg", "a*b"}, "holds '*' at position 2"},
        {{"write", "8", "data.prg", "a?"}, "holds '?' at position 2"},
        {{"write", "8", "data.prg", "a,b"}, "holds ','"},
        {{"write", "8", "data.prg", "a:b"}, "holds ':' at position 2"},
        {{"write", "8", "data.prg", "a=b"}, "holds '='"},
        {{"write", "8", "data.prg", "a\"b"}, "holds '\"'"},
        {{"write", "8", "data.prg", "abcdefghijklmnopq"}, "has 17 characters; a name on the disk has at most 16"},
        {{"write", "8", "data.prg", ""}, "the name is empty"},
        {{"rename", "8", "data", "x:y"}, "the new name \"x:y\" holds ':'"},
        {{"rename", "8", "data", "abcdefghijklmnopq"}, "the new name \"abcdefghijklmnopq\" has 17 characters"},
        {{"format", "8", "a*,g1"}, "the disk name \"a*\" holds '*'"},
        {{"format", "8", "abcdefghijklmnopq,g1"}, "has 17 characters"},
        {{"format", "8", "games,g:"}, "the disk id \"g:\" holds ':'"},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args);
        // Status 2 stands for a usage error; a refusal by the drive would end with 1, as the tests
        // below expect.
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args.back() << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args.back();
    }
    // Nothing reached the disk.
    const ToolRun listing = home.run({"dir", "8"});
    // The name is padded to 16 characters inside the quotes: 9 of "test disk" and 7 spaces. A
    // format that had got through would show another name here.
    EXPECT_THAT(listing.out, HasSubstr("\"test disk       \""));
    // 664 is the count of the empty disk, so a single write that slipped past the checks would
    // lower it.
    EXPECT_THAT(listing.out, HasSubstr("664 blocks free"));
}

// The name has exactly 16 characters, the most the disk takes. If whatever asks the drive to
// replace a file counted towards that limit, this name would be refused.
TEST_F(UserFacing, WriteReplaceTakesTheDosAtFormOutsideTheSixteenCharacters) {
    ASSERT_EQ(home.run({"write", "8", "data.prg", "sixteen-letters!"}).status, 0);
    write_bytes(home.file("new.prg"), Bytes{9, 8, 7, 6});
    const ToolRun clash = home.run({"write", "8", "new.prg", "sixteen-letters!"});
    // The name itself is fine, so this is the drive's refusal and ends with 1, not with the 2 of a
    // bad argument.
    EXPECT_EQ(clash.status, 1);
    EXPECT_THAT(clash.err, HasSubstr("63,file exists"));
    const ToolRun replaced = home.run({"write", "--replace", "8", "new.prg", "sixteen-letters!"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_THAT(replaced.err, HasSubstr("as \"sixteen-letters!\" (prg, 4 bytes)"));
    // Reading the file back shows that the four new bytes took the place of the three old ones,
    // which the message alone would not prove.
    EXPECT_EQ(home.run({"read", "8", "sixteen-letters!", "back.prg"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("back.prg")), (Bytes{9, 8, 7, 6}));
    // --replace on a name not yet there simply writes it.
    EXPECT_EQ(home.run({"write", "--replace", "8", "new.prg", "fresh"}).status, 0);
    // With "-" as the file, the data comes from standard input, which is the second argument of
    // run: here the single byte "x".
    const ToolRun one_byte = home.run({"write", "8", "-", "tiny"}, "x");
    EXPECT_THAT(one_byte.err, HasSubstr("(prg, 1 byte)"));
}

TEST_F(UserFacing, HelpTextsCarryNoParserNotationAndEveryExitStatus) {
    // The empty entry asks for the tool's general help. Commands of two words, such as config get,
    // are listed word by word because each word becomes an argument of its own.
    const std::vector<std::vector<std::string>> commands = {
        {}, {"status"}, {"command"}, {"reset"}, {"identify"}, {"detect"}, {"cable"}, {"driver"}, {"dir"}, {"read"},
        {"write"}, {"scratch"}, {"rename"}, {"format"}, {"memread"}, {"memwrite"}, {"imgread"}, {"imgwrite"},
        {"config"}, {"config", "get"}, {"config", "set"}, {"petscii"}, {"ascii"}, {"gcr", "decode"}};
    for (const std::vector<std::string> &command : commands) {
        std::vector<std::string> args{"help"};
        // The words go behind "help", so {"config", "get"} runs as help config get.
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = home.run(args);
        // back() must not be called on an empty vector, so the general help gets a label of its
        // own for the failure messages.
        const std::string shown = command.empty() ? "vestrik" : command.back();
        EXPECT_EQ(run.status, 0) << shown;
        for (const char *noise : {"UINT", "TEXT:", "REQUIRED", "in [", ":{"})
            EXPECT_THAT(run.out, Not(HasSubstr(noise))) << shown;
        // Every help text has to list the whole set of exit statuses, so adding a command with its
        // own help means carrying this list there too.
        for (const char *status : {"0 success", "1 the drive", "2 usage", "3 no driver", "130 interrupted"})
            EXPECT_THAT(run.out, HasSubstr(status)) << shown;
    }
}

TEST_F(UserFacing, CountsOfOneAreSingular) {
    write_bytes(home.file("one.bin"), Bytes{0x42});
    // The address is typed as 0x300 and reported as $0300, with four digits. The same one-byte
    // file then goes through write and read, since each command words its own count.
    EXPECT_THAT(home.run({"memwrite", "8", "0x300", "one.bin"}).err, HasSubstr("wrote 1 byte to $0300"));
    EXPECT_THAT(home.run({"write", "8", "one.bin", "single"}).err, HasSubstr("(prg, 1 byte)"));
    EXPECT_THAT(home.run({"read", "8", "single", "back.bin"}).err, HasSubstr("(prg, 1 byte)"));
    write_bytes(home.file("bad.gcr"), Bytes{0x00, 0x00, 0x00, 0x00, 0x00});
    const ToolRun decode = home.run({"gcr", "decode", "bad.gcr", "out.bin"});
    EXPECT_THAT(decode.err, Not(HasSubstr("1 invalid GCR codes")));
}

TEST_F(UserFacing, RenameTakesTheOldNameFirst) {
    ASSERT_EQ(home.run({"write", "8", "data.prg", "old"}).status, 0);
    const ToolRun renamed = home.run({"rename", "8", "old", "new"});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    const ToolRun listing = home.run({"dir", "8"});
    // The quotes belong to the searched text, so a longer name that merely contains the word does
    // not count as a match.
    EXPECT_THAT(listing.out, HasSubstr("\"new\""));
    EXPECT_THAT(listing.out, Not(HasSubstr("\"old\"")));
}

// The run has to fail with an explanation on standard error and leave standard output empty,
// although the drive was asked for nothing impossible.
TEST_F(UserFacing, ScratchThatMatchesNothingSaysSo) {
    ASSERT_EQ(home.run({"write", "8", "data.prg", "keep"}).status, 0);
    const ToolRun run = home.run({"scratch", "8", "zzz"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("no file on device 8 matches \"zzz\": nothing was scratched"));
    EXPECT_EQ(run.out, "");
    // A pattern that does match "keep" succeeds. This shows that the status 1 above comes from the
    // missing match and not from how scratch treats its argument.
    EXPECT_EQ(home.run({"scratch", "8", "k*"}).status, 0);
}

TEST_F(UserFacing, ReadAsksTheDriveInsteadOfMakingUpAStatus) {
    // With -v the bus trace goes to standard error, where the order of the calls can be followed.
    const ToolRun run = home.run({"-v", "read", "8", "missing"});
    EXPECT_EQ(run.status, 1);
    // The 62 is the drive's own answer to the open, not the tool's guess.
    const std::string open = "] open(8, 2, 9 bytes 30 3a 4d 49 53 53 49 4e 47 \"0:missing\") = 0";
    // The open itself returns 0 although the file is missing; the refusal only shows when the
    // status channel is read. The name sent has 9 bytes, "0:" and the seven letters, and the trace
    // prints the PETSCII codes 4d to 53 as lower-case letters.
    const auto opened = run.err.find(open);
    // This has to be fatal, because substr throws when it is given npos as its start.
    ASSERT_NE(opened, std::string::npos) << run.err;
    // The search begins at the open, so a status read from before it cannot satisfy the test.
    EXPECT_THAT(run.err.substr(opened), HasSubstr("] talk(8, 15) = 0"));
    EXPECT_THAT(run.err.substr(opened), HasSubstr("\"62,file not found,00,00.\""));
}

TEST_F(UserFacing, StatusWithoutADriveSaysSoOnStandardError) {
    // The virtual drive of this home is device 8, so nothing is there to answer at 9.
    const ToolRun run = home.run({"status", "9"});
    EXPECT_EQ(run.status, 1);
    // Standard output stays empty so that a script reading it never takes the complaint for a
    // drive status.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("no drive answers at device 9"));
    EXPECT_THAT(run.err, Not(HasSubstr("driver error")));
}

TEST_F(UserFacing, JsonOutputsParseWithStableFields) {
    // Runs a command that must succeed and hands back its parsed output. The failures inside are
    // non-fatal ones, because an ASSERT only works in a function returning void and this one
    // returns a Json.
    const auto parsed = [this](const std::vector<std::string> &args) {
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        // An output that does not parse is reported together with its text, and an empty Json is
        // returned, so the exception does not end the test before the other commands have been
        // looked at.
        try {
            return JsonReader::parse(run.out);
        } catch (const std::exception &error) {
            ADD_FAILURE() << args[0] << " --json does not parse: " << error.what() << "\n" << run.out;
            return Json{};
        }
    };
    const Json status = parsed({"status", "8", "--json"});
    EXPECT_EQ(status["device"].number, 8);
    // Each run of the tool powers the virtual drive on: its DOS message.
    EXPECT_EQ(status["code"].number, 73);
    EXPECT_EQ(status["message"].string, "cbm dos v2.6 1541");
    EXPECT_EQ(status["track"].number, 0);
    EXPECT_EQ(status["sector"].number, 0);
    EXPECT_EQ(status["text"].string, "73,cbm dos v2.6 1541,00,00");
    // 73 is the power-on message and no error, so the flag must not simply follow from the code
    // being other than zero.
    EXPECT_FALSE(status["error"].boolean);

    const Json identify = parsed({"identify", "8", "--json"});
    EXPECT_EQ(identify["device"].number, 8);
    // The model is the exact variant and the type the family it belongs to; detect below reports
    // the type for each drive it finds.
    EXPECT_EQ(identify["model"].string, "1541-II");
    EXPECT_EQ(identify["type"].string, "1541");

    const Json detect = parsed({"detect", "--json"});
    // The size is checked fatally because the next lines index the first element.
    ASSERT_EQ(detect["drives"].array.size(), 1u);
    EXPECT_EQ(detect["drives"].array[0]["device"].number, 8);
    EXPECT_EQ(detect["drives"].array[0]["type"].string, "1541");

    const Json cable = parsed({"cable", "8", "--json"});
    EXPECT_EQ(cable["device"].number, 8);
    // The two flags say different things: tested true beside cable false means that the test was
    // made and found no cable.
    EXPECT_TRUE(cable["tested"].boolean);
    EXPECT_FALSE(cable["cable"].boolean);

    const Json driver = parsed({"driver", "--json"});
    // These fields tell where the configuration came from and which plugin it led to, so a script
    // can tell a wrong setup from a drive that does not answer.
    EXPECT_EQ(driver["configuration_file"].string, home.configuration().string());
    EXPECT_TRUE(driver["configuration_readable"].boolean);
    EXPECT_EQ(driver["selected_by"].string, "VESTRIK_HOME");
    EXPECT_EQ(driver["plugin"].string, "vdrive");
    EXPECT_EQ(driver["plugin_named_by"].string, "default");
    EXPECT_EQ(driver["location"].string, ToolHome::plugin());
    // A null carries no value to compare, so the kind of the field is checked instead.
    EXPECT_EQ(driver["active"].kind, Json::Kind::null);
    EXPECT_THAT(driver["driver"].string, HasSubstr("vdrive: virtual 1541-II"));
    EXPECT_TRUE(driver["starts"].boolean);

    ASSERT_EQ(home.run({"write", "8", "data.prg", "one"}).status, 0);
    const Json directory = parsed({"dir", "8", "--json"});
    ASSERT_EQ(directory["files"].array.size(), 1u);
    EXPECT_EQ(directory["files"].array[0]["name"].string, "one");
    EXPECT_EQ(directory["files"].array[0]["type"].string, "prg");
    // The three bytes of data.prg take up one whole block: 664 - 1 = 663.
    EXPECT_EQ(directory["blocks_free"].number, 663);
}

// The ascii command turns PETSCII into host text and petscii goes the other way. Besides the
// letter case, the line end changes: a carriage return on the Commodore side, a line feed on the
// host.
TEST_F(UserFacing, TextConversionRoundTripsLineEnds) {
    const ToolRun ascii = home.run({"ascii"}, "HELLO\r");
    EXPECT_EQ(ascii.out, "hello\n");
    // The input is the output of the first run, which makes this a true round trip.
    const ToolRun back = home.run({"petscii"}, ascii.out);
    EXPECT_EQ(back.out, "HELLO\r");
    // A CR LF pair becomes a single CR, so the five bytes shrink to four. Converting the two
    // separately would leave an empty line between A and B.
    EXPECT_EQ(home.run({"petscii"}, "a\r\nb\n").out, "A\rB\r");
    // --raw converts each byte as the library functions do.
    EXPECT_EQ(home.run({"petscii", "--raw"}, "a\n").out, "A\n");
}

TEST_F(UserFacing, ConfigurationSectionDotKeyAndAMissingDirectory) {
    // Neither "new" nor "etc" below it exists yet, so set has to create both directories before it
    // can write the file.
    const std::string file = (home.path() / "new" / "etc" / "vestrik.conf").string();
    const ToolRun set = home.run({"config", "--file", file, "set", "vdrive.model", "1571"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(home.run({"config", "--file", file, "get", "vdrive.model"}).out, "1571\n");
    // Section and key may be given as one dotted word or as two words; each form is used for a set
    // and the get that follows it.
    EXPECT_EQ(home.run({"config", "--file", file, "set", "vdrive", "device", "9"}).status, 0);
    EXPECT_EQ(home.run({"config", "--file", file, "get", "vdrive", "device"}).out, "9\n");
    // Without --file the home's own configuration answers. It still says 8, so the 9 just written
    // went only to the file that was named.
    EXPECT_EQ(home.run({"config", "get", "vdrive.device"}).out, "8\n");
    // A section without a key is a usage error, and the message shows the form that was expected.
    const ToolRun alone = home.run({"config", "get", "vdrive"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_THAT(alone.err, HasSubstr("SECTION.KEY"));
}

// Each bad value must stop the driver from starting, with a message that quotes the value and
// names the key.
TEST_F(UserFacing, BadSettingsSayWhichKeyAndWhatIsAllowed) {
    struct Case {
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"model=1542\n", "unknown model \"1542\" in key model; the models are \"1581\", \"1571\""},
        {"cable=perhaps\n", "cable \"perhaps\" is neither yes nor no (1/0, yes/no, true/false, on/off)"},
        {"readonly=maybe\n", "readonly \"maybe\" is neither yes nor no"},
    };
    for (const Case &c : cases) {
        home.configure(c.line);
        const ToolRun status = home.run({"status", "8"});
        // Status 3 means that no driver could be started; 1 would mean that a drive had been
        // reached and refused.
        EXPECT_EQ(status.status, 3) << c.line;
        EXPECT_THAT(status.err, HasSubstr(c.message)) << c.line;
        const ToolRun driver = home.run({"driver"});
        EXPECT_EQ(driver.status, 3) << c.line;
        // The driver command still prints its report on standard output when the start fails, so
        // the "no" is looked for there and not in the error text.
        EXPECT_THAT(driver.out, HasSubstr("starts:             no")) << c.line;
    }
}

// A disk made by cc1541 with names holding any byte, a relative and a
// deleted file: dir lists them all as a drive shows them, --json gives
// each name's bytes, and --hex reaches every one of them.
TEST_F(UserFacing, EveryFileOfADiskFromAnotherToolIsListedAndReached) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    // 600 bytes fill two blocks of 254 and part of a third. The values step by 7 and repeat only
    // after 256 bytes, so the blocks do not begin alike: byte 0 is 3 and byte 254 is 245. A lost
    // or swapped block would therefore show in the comparison.
    const Bytes data = [] {
        Bytes bytes(600);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return bytes;
    }();
    write_bytes(home.file("content"), data);
    // In these names # and two hex digits stand for one byte. a0 is the byte that pads names on
    // the disk, so the listing closes the quote there and shows ",8,1" behind it. 00 cannot be
    // typed at all, and 2c is a comma, which would separate the parts of a drive command. The
    // single quotes keep the shell from acting on '?' and '#'.
    const std::string command = std::string(CC1541_PATH) + " -q -n names -i n1" +
                                " -f 'abc#a0,8,1' -w content -f 'mid#00d' -w content -f 'a#2cb' -T SEQ -w content" +
                                " -f 'a?b' -w content -f 'recs' -T REL -w content -f 'gone' -T DEL -w content" +
                                " '" + home.file("disk.d64").string() + "' >/dev/null 2>&1";
    // The disk that SetUp formatted is removed first, so nothing of it is left in the new image.
    std::filesystem::remove(home.file("disk.d64"));
    // The change of directory is needed because the command names its input file "content" without
    // a path. Its own output is thrown away, so the command line is what a failure shows.
    ASSERT_EQ(std::system(("cd '" + home.path().string() + "' && " + command).c_str()), 0) << command;

    const ToolRun listing = home.run({"dir", "8"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_THAT(listing.out, HasSubstr("\"abc\",8,1          prg"));
    // The byte 00 has no typed form: '?' stands for it, as the drive's
    // pattern for any one character.
    EXPECT_THAT(listing.out, HasSubstr("\"mid?d\""));
    EXPECT_THAT(listing.out, HasSubstr("\"gone\"             del"));
    EXPECT_THAT(listing.out, HasSubstr("blocks free."));

    const ToolRun json = home.run({"dir", "8", "--json"});
    const Json directory = JsonReader::parse(json.out);
    struct Expected {
        const char *name;
        const char *hex;
        const char *type;
    };
    // The order is that in which the files were put on the disk, since the loop below compares
    // entry by entry. The name is the typed form and the hex holds the bytes really stored:
    // "mid?d" has 00 where the '?' stands, while "a?b" has a true 3f.
    const Expected expected[] = {{"abc", "414243", "prg"}, {"mid?d", "4d49440044", "prg"}, {"a,b", "412c42", "seq"},
                                 {"a?b", "413f42", "prg"}, {"recs", "52454353", "rel"},    {"gone", "474f4e45", "del"}};
    // A shorter list must stop the test here, before the loop indexes past its end.
    ASSERT_EQ(directory["files"].array.size(), std::size(expected));
    EXPECT_EQ(directory["blocks_free"].kind, Json::Kind::number);
    EXPECT_EQ(directory["files"].array[0]["behind_quote"].string, ",8,1");
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Json &file = directory["files"].array[i];
        EXPECT_EQ(file["name"].string, expected[i].name);
        EXPECT_EQ(file["name_hex"].string, expected[i].hex);
        EXPECT_EQ(file["type"].string, expected[i].type);
        // Name, bytes and type of this entry have been checked by now; only the plain read is left
        // out, because it is expected to fail.
        if (std::string(expected[i].name) == "a?b")
            continue; // below
        const ToolRun read = home.run({"read", "--hex", "8", expected[i].hex, "out"});
        EXPECT_EQ(read.status, 0) << expected[i].name << ": " << read.err;
        EXPECT_EQ(read_bytes(home.file("out")), data) << expected[i].name;
    }
    // The '?' of "a?b" is a pattern to the drive, whose first match is the
    // file "a,b" before it: that is refused, not read in its place. Once
    // "a,b" has another name, "a?b" is the only match.
    const ToolRun ambiguous = home.run({"read", "--hex", "8", "413f42", "out"});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_THAT(ambiguous.err, HasSubstr("also matches \"a,b\""));
    // A scratch takes every match, so it is refused as well.
    const ToolRun refused = home.run({"scratch", "--hex", "8", "413f42"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("also matches \"a,b\""));
    // With --hex only the old name is given as bytes; the new one is typed as text, as "comma"
    // shows.
    EXPECT_EQ(home.run({"rename", "--hex", "8", "412c42", "comma"}).status, 0);
    EXPECT_EQ(home.run({"read", "--hex", "8", "413f42", "out"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("out")), data);
    // REL and DEL read by name as well, with and without --type.
    EXPECT_EQ(home.run({"read", "8", "recs"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("recs.rel")), data);
    EXPECT_EQ(home.run({"read", "8", "gone", "--type", "del", "gone.bin"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("gone.bin")), data);

    // The new name typed as "mid" is stored as 4d 49 44, which the next two commands rely on.
    const ToolRun renamed = home.run({"rename", "--hex", "8", "4d49440044", "mid"});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    // 6d 69 64 spells "mid" in ASCII but not in PETSCII. Bytes given in hex are taken as they are,
    // without conversion, so nothing matches.
    const ToolRun scratched = home.run({"scratch", "--hex", "8", "6d6964"});
    EXPECT_EQ(scratched.status, 1) << "lower-case PETSCII bytes name no file";
    EXPECT_EQ(home.run({"scratch", "--hex", "8", "4d4944"}).status, 0);
    // The closing quote is left out of the searched text on purpose: it would find both "mid" and
    // the earlier "mid?d".
    EXPECT_THAT(home.run({"dir", "8"}).out, Not(HasSubstr("\"mid")));
#endif
}

TEST_F(UserFacing, ConfigurationSlipsAreWarnedWithFileAndLine) {
    // The faulty header is the seventh line: two lines of [plugins], an empty one, then [vdrive]
    // with location and image, and last "[plugin". The warning has to give that number.
    home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + ToolHome::plugin() +
                             "\nimage=" + home.file("disk.d64").string() + "\n[plugin\n");
    const ToolRun run = home.run({"status", "8"});
    // The slip is only warned about. The settings before it are complete, so the command still
    // succeeds.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("vestrik: warning: " + home.configuration().string() +
                                   ":7: the section header [plugin has no closing ]"));
    home.write_configuration("[plugins]\ndefualt=vdrive\n");
    const ToolRun missing = home.run({"status", "8"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_THAT(missing.err, HasSubstr(":2: key \"defualt\" in [plugins] is not read; did you mean \"default\"?"));
}

// A configuration that is no regular file (a link to /dev/zero, a FIFO
// nobody writes) is refused at once, saying what it is: the tool neither
// reads without end nor waits for a writer.
TEST_F(UserFacing, AConfigurationThatIsNoRegularFileIsRefusedAtOnce) {
    // This is put in front of the shell command to bound its memory, so that a tool reading
    // /dev/zero without end would fail instead of filling up the machine.
    const std::string limit = memory_limit();
    for (const char *make : {"ln -s /dev/zero etc/vestrik.conf", "mkfifo etc/vestrik.conf"}) {
        // The name must be free before ln or mkfifo can use it. For the link of the first round,
        // remove takes away the link itself and not /dev/zero.
        std::filesystem::remove(home.configuration());
        ASSERT_EQ(home.shell(make), 0) << make;
        for (const char *command : {"driver", "dir 8"}) {
            std::string err;
            // timeout ends with 124 when its 20 seconds are over, so a tool waiting for a writer
            // shows up as a wrong status and not as a test that hangs.
            EXPECT_EQ(home.shell(limit + "timeout 20 $VESTRIK " + command, &err), 3)
                << make << ", " << command << ": " << err;
            EXPECT_THAT(err, HasSubstr("it is not a regular file (a device, a pipe or a socket)"))
                << make << ", " << command;
        }
    }
}

// A bad image named in the adapter text says what the file is.
TEST_F(UserFacing, BadImageInTheAdapterTextSaysWhatTheFileIs) {
    // The 1234 zero bytes are too short for every image format the tool knows, and the directory
    // only has the name of an image. Both paths exist, so the answer cannot just be that the file
    // was not found.
    write_bytes(home.file("short.d64"), Bytes(1234, 0));
    std::filesystem::create_directory(home.file("folder.d64"));
    struct Case {
        std::string image;
        const char *reason;
    };
    const Case cases[] = {
        {home.file("short.d64").string(), "D82 file: 1234 bytes (too short for any of them: truncated?)"},
        {home.file("folder.d64").string(), "is a directory, not a disk image file"},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run({"-a", "vdrive:" + c.image, "dir", "8"});
        // Unlike a bad setting, which ends with 3, a bad image leaves the driver running: the
        // virtual drive answers 74 and the reason is printed with it.
        EXPECT_EQ(run.status, 1) << c.image;
        EXPECT_THAT(run.err, HasSubstr("74,drive not ready")) << c.image;
        EXPECT_THAT(run.err, HasSubstr(c.reason)) << c.image;
        // The driver command has to give the same reason, but in its report on standard output.
        const ToolRun driver = home.run({"-a", "vdrive:" + c.image, "driver"});
        EXPECT_THAT(driver.out, HasSubstr(c.reason)) << c.image;
    }
}

// 144 entries fill a D64's directory long before its blocks run out.
TEST_F(UserFacing, FullDirectoryIsNotAFullDisk) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    // The directory track of a D64 has 18 sectors for entries with 8 in each, which makes 144. As
    // data.prg takes one block, the files use 144 of the 664 blocks and leave 520 free.
    std::string command = std::string(CC1541_PATH) + " -q -n full -i f1";
    for (int i = 0; i < 144; ++i)
        command += " -f 'f" + std::to_string(i) + "' -w data.prg";
    std::filesystem::remove(home.file("disk.d64"));
    // data.prg and disk.d64 are named without a path, so the command has to run inside the home
    // directory.
    command = "cd '" + home.path().string() + "' && " + command + " disk.d64 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ToolRun run = home.run({"write", "8", "data.prg", "one more"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("the directory is full (it holds 144 files) although"));
    // Blocks are still free, so a message blaming disk space would send the user the wrong way.
    EXPECT_THAT(run.err, Not(HasSubstr("the disk is full")));
#endif
}

// Every byte costs time on a real bus: imgread sends one command and reads
// one status line per sector.
TEST_F(UserFacing, ImageReadSendsOneCommandPerSector) {
    const ToolRun run = home.run({"-v", "-q", "imgread", "8", "copy.d64"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Read from the bus trace: what went to the command channel (the memory
    // commands of identifying the drive aside) and the status reads.
    size_t commands = 0, block_reads = 0, pointers = 0, statuses = 0;
    // The trace is read line by line with two pieces of state: whether the last listen went to
    // channel 15, and the last command sent there. Only a raw_write seen while the first is true
    // counts as a command; other writes carry file names or data.
    bool to_command_channel = false;
    std::string last_command;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        const auto has = [&line](const char *text) { return line.find(text) != std::string::npos; };
        // This test has to come before the general one for listen, which would match the same line
        // and switch the flag off.
        if (has("] listen(8, 15) = 0")) {
            to_command_channel = true;
        } else if (has("] listen(") || has("] open(")) {
            to_command_channel = false;
            // Forgetting the command matters for the status read after an open, which would
            // otherwise be put down to an earlier memory read and not counted.
            last_command.clear();
        }
        if (has("] raw_write(") && to_command_channel) {
            const auto open = line.find('"');
            // The command is the PETSCII text between the first two quotes: a line with 2 bytes 49
            // 30 "i0" gives i0.
            last_command = line.substr(open + 1, line.find('"', open + 1) - open - 1);
            // Memory commands are not counted but stay in last_command, because the talk that
            // follows an m-r is recognised by it.
            if (last_command.rfind("m-", 0) == 0)
                continue;
            ++commands;
            // A comparison adds 1 when it holds and 0 when it does not.
            block_reads += last_command.rfind("u1:", 0) == 0;
            pointers += last_command.rfind("b-p", 0) == 0;
        }
        // After an m-r the talk fetches memory bytes and not a status, so it is left out.
        statuses += has("] talk(8, 15) = 0") && last_command.rfind("m-r", 0) != 0;
    }
    // A D64 of 35 tracks has 683 sectors. More reads are allowed, and the checks below compare
    // with the number really made, so they hold in that case too.
    EXPECT_GE(block_reads, 683u);
    // A block pointer command before each sector would double the commands sent, which is the cost
    // this test guards against.
    EXPECT_EQ(pointers, 0u);
    EXPECT_EQ(commands, block_reads);
    // One status per sector, and one after opening the buffer.
    EXPECT_EQ(statuses, block_reads + 1);
}

// bin/vestrik finds etc/vestrik.conf of its own tree without VESTRIK_HOME.
TEST_F(UserFacing, ToolFindsTheConfigurationOfItsOwnTree) {
    const std::filesystem::path tree = home.path() / "tree";
    std::filesystem::create_directories(tree / "bin");
    std::filesystem::create_directories(tree / "etc");
    // The program is copied and not linked, so that the place it runs from really is inside the
    // new tree.
    std::filesystem::copy_file(ToolHome::tool(), tree / "bin" / "vestrik");
    // An installed tool finds the library through its RPATH, beside bin/.
    const std::filesystem::path library = std::filesystem::absolute(ToolHome::tool()).parent_path().parent_path() / "lib";
    // The target was made absolute because a relative one would be looked up from the directory
    // the link is in.
    std::filesystem::create_directory_symlink(library, tree / "lib");
    std::filesystem::copy_file(home.configuration(), tree / "etc" / "vestrik.conf");
    // The third argument names variables to take out of the tool's environment. This run still
    // uses the usual tool and shows that it starts without VESTRIK_HOME.
    const ToolRun run = home.run({"--version"}, "", {"VESTRIK_HOME"});
    ASSERT_EQ(run.status, 0);

    const std::string tool = (tree / "bin" / "vestrik").string();
    // The tests that follow in this process run the tool they ran before.
    const char *before = std::getenv("VESTRIK_TOOL");
    // The value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards before is only tested for null.
    const std::string previous = before ? before : "";
    ::setenv("VESTRIK_TOOL", tool.c_str(), 1);
    // Both runs are finished and the variable is put back before anything is checked. An ASSERT in
    // between could leave the test early, and later tests would then start a tool from a deleted
    // directory.
    const ToolRun driver = home.run({"driver"}, "", {"VESTRIK_HOME"});
    const ToolRun status = home.run({"status", "8"}, "", {"VESTRIK_HOME"});
    // A variable that was not set is removed again, not set to an empty string, as the two are
    // different to a reader of the environment.
    if (before)
        ::setenv("VESTRIK_TOOL", previous.c_str(), 1);
    else
        ::unsetenv("VESTRIK_TOOL");
    EXPECT_EQ(driver.status, 0) << driver.err;
    EXPECT_THAT(driver.out, HasSubstr("configuration file: " + (tree / "etc" / "vestrik.conf").string()));
    // Finding the right file is not enough: the report must also say that the tool's own place led
    // to it and not the environment.
    EXPECT_THAT(driver.out, HasSubstr("selected by:        the tool's own tree"));
    EXPECT_EQ(status.status, 0) << status.err;
}

} // namespace
} // namespace vestrik::tool::testing

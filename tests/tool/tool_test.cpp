// The tool as a user meets it: every command against the virtual drive, the
// exit statuses, and the messages that say what failed and what to try.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A 35-track image holds 683 sectors of 256 bytes, and 683 * 256 = 174848. The second size adds
// one error byte for each sector after the data, so the byte of sector n lies at image_size + n.
constexpr size_t image_size = 174848;
constexpr size_t image_size_with_errors = 174848 + 683;

// i * 131 alone repeats after 256 bytes, so i / 256 is added to make neighbouring blocks differ:
// with seed 1, byte 0 is 7 and byte 256 is 8. A swapped or doubled sector therefore shows up in a
// comparison. The block number wraps with the byte, so the pattern starts over after 65536 bytes.
Bytes pattern(size_t size, unsigned seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 256) & 0xff);
    return data;
}

// Sector index in a 35-track image.
size_t sector_index(int track, int sector) {
    size_t index = 0;
    // The limits are those of the 1541's speed zones, in which the outer tracks hold more sectors
    // than the inner ones.
    for (int t = 1; t < track; ++t)
        index += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return index + static_cast<size_t>(sector);
}

// Google Test builds a new fixture for each test, so no test sees the files or settings of
// another. Within a test the home's disk image and configuration persist from one run of the tool
// to the next, while the virtual drive itself starts afresh with every run.
class ToolTest : public ::testing::Test {
  protected:
    // The configured image does not exist at first, so a test that needs a disk calls this before
    // put(). The name has the NAME,ID form that the format command demands. An ASSERT in a helper
    // returns from the helper alone; the test goes on after the failure is recorded.
    void format_disk(const std::string &name = "test disk,td") {
        const ToolRun run = home.run({"format", "8", name});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // Writes data to a host file in the home and has the tool copy it to the disk. The host name
    // is passed without a directory, which relies on the tool running in the home. With no extra
    // arguments the tool takes name and type from the host name, so "game.prg" becomes "game" of
    // type prg. A disk name in extra must come first, before any options, because extra follows
    // the host name directly.
    void put(const std::string &host_name, const Bytes &data, std::vector<std::string> extra = {}) {
        write_bytes(home.file(host_name), data);
        std::vector<std::string> args{"write", "8", host_name};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = home.run(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }

    ToolHome home;
};

// Exit status 2 marks a mistake in the command line. No disk is formatted here, so a command that
// got as far as the drive would end with another status than the one expected.
TEST_F(ToolTest, CommandLineMistakesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message; // in stdout or stderr
    };
    // The number rows cover forms that a lenient parser lets through: two prefixes at once
    // ("$0x10"), and a leading blank and sign (" +16"), which strtol would accept. "$10000" is a
    // valid number but one past $ffff, the last address, so it is refused by its range instead.
    // The rows with status 0 check that help and version are no errors.
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\"\n  try: `vestrik help`"},
        {{"-q", "frobnicate"}, 2, "unknown command"},
        {{"status", "abc"}, 2, "the device must be a number from 8 to 30, not \"abc\""},
        {{"status"}, 2, "DEV is required"},
        {{"status", "7"}, 2, "DEV"},
        {{"dir", "31"}, 2, "DEV"},
        {{"read", "8", "x", "--type", "exe"}, 2, "--type: the file type must be one of prg, seq, usr, rel, del"},
        {{"write", "8", "x", "--type", "rel"}, 2, "--type: the file type must be one of prg, seq, usr,"},
        {{"memread", "8", "zz", "4"}, 2, "is not a number"},
        {{"memread", "8", "$0x10", "4"}, 2, "is not a number"},
        {{"memread", "8", " +16", "4"}, 2, "is not a number"},
        {{"memread", "8", "$10000", "1"}, 2, "ADDR must lie"},
        {{"imgread", "8", "x.d64", "--tracks", "36"}, 2, "--tracks"},
        {{"format", "8", "no id given here"}, 2, "NAME,ID"},
        {{"format", "8", "games,toolong"}, 2, "NAME,ID"},
        {{"format", "8", ",g1"}, 2, "NAME,ID"},
        {{"write", "8", "-"}, 2, "needs the NAME"},
        {{"help", "nosuch"}, 2, "no command \"nosuch\""},
        {{"help"}, 0, "imgwrite"},
        {{"help", "config", "set"}, 0, "vestrik config set"},
        {{"dir", "--help"}, 0, "--json"},
        {{"--version"}, 0, "vestrik 0."},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args);
        // The first case has no arguments at all, so args[0] may be read only after the test for
        // empty.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.message)) << shown;
    }
}

TEST_F(ToolTest, DriverProblemsSayWhichFileWasReadAndWhatItMustHold) {
    struct Case {
        const char *configuration; // nullptr: no file at all
        const char *problem;
    };
    // The library named here is never created, so the load fails on the path itself. The other
    // configurations differ from this one in a single point, so that each reaches a different
    // stage of loading.
    const std::string missing_plugin =
        "[plugins]\ndefault=vdrive\n[vdrive]\nlocation=" + home.file("none.so").string() + "\n";
    // Everything before "location=" is kept, that is both section headers and the default key. The
    // real plugin then loads, and it is the plugin that turns down device 99.
    const std::string refused =
        missing_plugin.substr(0, missing_plugin.find("location=")) + "location=" + ToolHome::plugin() + "\ndevice=99\n";
    // A file at the location that is no plugin: the loader's reason, not a refusal of the plugin's.
    write_bytes(home.file("text.so"), Bytes{'n', 'o', 't', '\n'});
    const std::string no_library =
        "[plugins]\ndefault=vdrive\n[vdrive]\nlocation=" + home.file("text.so").string() + "\n";
    // The table keeps bare pointers into refused, missing_plugin and no_library, so those strings
    // must stay alive and unchanged until the loop is done.
    const Case cases[] = {
        {nullptr, "does not exist"},
        {refused.c_str(), "refused to start with result 1; check its settings in section [vdrive]"},
        {"[plugins]\n", "has no key \"default\""},
        {"[plugins]\ndefault=vdrive\n", "has no key \"location\""},
        {missing_plugin.c_str(), "none.so named in"},
        {no_library.c_str(), "cannot load the plugin library"},
        {"[plugins]\ndefault=vdrive\n[vdrive]\nlocation=/x.so\nActive=0\n", "switched off"},
    };
    for (const Case &c : cases) {
        // A null configuration removes the file that the home was set up with. The later cases
        // write it anew, so they do not depend on the order.
        if (c.configuration)
            home.write_configuration(c.configuration);
        else
            std::filesystem::remove(home.configuration());
        const ToolRun run = home.run({"status", "8"});
        // Status 3 sets a driver that cannot be loaded apart from a drive that fails (1) and a
        // mistaken command line (2). Whatever the cause, the message must also name the file read,
        // the variable that chooses it and the key to set.
        EXPECT_EQ(run.status, 3) << c.problem;
        EXPECT_THAT(run.err, HasSubstr(c.problem));
        EXPECT_THAT(run.err, HasSubstr("configuration file read: " + home.configuration().string()));
        EXPECT_THAT(run.err, HasSubstr("VESTRIK_HOME"));
        EXPECT_THAT(run.err, HasSubstr("location="));
    }
    // The last case's configuration, with the plugin switched off, is still in place here. The
    // driver must be loaded before the partial image is created, or a failed start would leave an
    // empty file behind.
    const ToolRun image = home.run({"imgread", "8", "out.d64"});
    EXPECT_EQ(image.status, 3);
    EXPECT_FALSE(std::filesystem::exists(home.file("out.d64.partial")));
    // The driver command reports on standard output even when there is no driver, since the report
    // is its result; only the status tells of the failure.
    const ToolRun driver = home.run({"driver"});
    EXPECT_EQ(driver.status, 3);
    EXPECT_THAT(driver.out, HasSubstr("NO PLUGIN DRIVER!"));
}

TEST_F(ToolTest, DriverTellsWhichPluginIsUsedAndWhy) {
    const ToolRun run = home.run({"driver"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(home.configuration().string()));
    EXPECT_THAT(run.out, HasSubstr("selected by:        VESTRIK_HOME"));
    EXPECT_THAT(run.out, HasSubstr("vdrive (key \"default\" of section [plugins])"));
    EXPECT_THAT(run.out, HasSubstr(ToolHome::plugin()));
}

// The virtual drive answers at device 8 alone, so device 9 is an empty place on the bus. The
// commands reach it by different ways (status channel, directory, file, drive memory, sectors),
// and each must end in the same advice.
TEST_F(ToolTest, NoDriveAtTheDevice) {
    format_disk();
    // The first element spells out its type because the others are bare braces, from which the
    // element type of the list cannot be deduced.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"status", "9"},
                                                 {"identify", "9"},
                                                 {"dir", "9"},
                                                 {"read", "9", "x", "y"},
                                                 {"command", "9", "i0"},
                                                 {"memread", "9", "0", "16", "out.bin"},
                                                 {"imgread", "9", "out.d64"}}) {
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 1) << args[0] << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("no drive answers")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("device 9")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("vestrik detect")) << args[0];
    }
    // Nothing was read, so no partial image is left behind.
    EXPECT_FALSE(std::filesystem::exists(home.file("out.d64.partial")));
}

// This test must not call format_disk(), which would create the image. The drive answers but
// reports 74, so the advice is about the image setting and not, as with a missing device, about
// finding the drive.
TEST_F(ToolTest, NoDiskInTheDrive) {
    // The configured image does not exist yet: the drive has no disk.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"dir", "8"}, {"read", "8", "x", "y", "--type", "prg"}, {"imgread", "8", "o.d64"}}) {
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_THAT(run.err, HasSubstr("74,drive not ready")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("set image= in its configuration section")) << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("o.d64.partial")));
}

TEST_F(ToolTest, StatusCommandIdentifyDetectCableAndReset) {
    format_disk();
    const ToolRun status = home.run({"status", "8"});
    EXPECT_EQ(status.status, 0);
    // Status 73 is the message a CBM drive gives after power-on. It counts as success here, and an
    // exact comparison is possible because no earlier run can have left another status in the
    // drive.
    EXPECT_EQ(status.out, "73,cbm dos v2.6 1541,00,00\n") << "every run finds a freshly started drive";

    // i0 is the CBM DOS command that initializes drive 0. It replaces the power-on message by 00,
    // ok, which shows that the status printed was read after the command.
    const ToolRun validate = home.run({"command", "8", "i0"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    EXPECT_THAT(validate.out, HasSubstr("00, ok"));
    const ToolRun bad = home.run({"command", "8", "frobnicate"});
    EXPECT_EQ(bad.status, 1);
    // Only the first digit of the error is compared, so any CBM DOS code from 30 to 39 satisfies
    // the test.
    EXPECT_THAT(bad.err, HasSubstr("on device 8 failed: 3"));

    const ToolRun identify = home.run({"identify", "8"});
    EXPECT_EQ(identify.status, 0) << identify.err;
    EXPECT_EQ(identify.out, "device 8: 1541-II (drive type 1541)\n");

    const ToolRun detect = home.run({"detect"});
    EXPECT_EQ(detect.status, 0);
    EXPECT_EQ(detect.out, "8: 1541-II (drive type 1541)\n");
    // 30 is the upper end of the range that detect scans, so this checks that the last number is
    // included. configure() writes the whole file again, so the drive is no longer at device 8
    // until the next call puts it back there.
    home.configure("", 30);
    EXPECT_EQ(home.run({"detect"}).out, "30: 1541-II (drive type 1541)\n");

    home.configure();
    EXPECT_EQ(home.run({"cable", "8"}).out, "device 8: no parallel cable\n");
    EXPECT_EQ(home.run({"cable", "8", "--type", "1581"}).out,
              "device 8: no parallel cable test for drive type 1581 (only 1541, 1570, 1571)\n");
    home.configure("cable=1\n");
    EXPECT_EQ(home.run({"cable", "8"}).out, "device 8: parallel cable fitted\n");

    const ToolRun reset = home.run({"reset"});
    EXPECT_EQ(reset.status, 0) << reset.err;
}

TEST_F(ToolTest, NoDriveFoundByDetect) {
    home.configure("", 4); // a printer's number, below the scanned range
    const ToolRun run = home.run({"detect"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("no drive answers at devices 8 to 30"));
}

// The device has a disk but no file "nothing", so a single run shows the open, the reading of the
// error status and the close in the trace.
TEST_F(ToolTest, VerboseLogsOneLinePerBusOperation) {
    format_disk();
    // -v is the library's bus trace: every call that reaches the plugin.
    const ToolRun run = home.run({"-v", "read", "8", "nothing", "--type", "seq"});
    EXPECT_EQ(run.status, 1);
    // The 13 bytes are "0:NOTHING,S,R" as sent to the drive. PETSCII codes 41 to 5a are unshifted
    // letters, so the trace shows them in lower case. Each expected text stops at the opening
    // bracket, because what follows differs from run to run.
    EXPECT_THAT(run.err,
                HasSubstr("] open(8, 2, 13 bytes 30 3a 4e 4f 54 48 49 4e 47 2c 53 2c 52 \"0:nothing,s,r\") = 0 ("));
    EXPECT_THAT(run.err, HasSubstr("] talk(8, 15) = 0 ("));
    EXPECT_THAT(run.err, HasSubstr(" \"62,file not found,00,00.\" ("));
    EXPECT_THAT(run.err, HasSubstr("] close(8, 2) = 0 ("));
    EXPECT_THAT(run.err, HasSubstr("failed: 62,file not found,00,00"));
    const ToolRun quiet = home.run({"status", "8"});
    EXPECT_THAT(quiet.err, Not(HasSubstr("] talk(")));

    // A trace file named in the environment keeps the trace, -v or not.
    const std::string trace = home.file("trace.log").string();
    // When the environment names a file, the trace goes there instead of to standard error, even
    // with -v. The file is read back to prove that the trace was moved and not lost.
    const ToolRun to_file = home.run({"-v", "status", "8"}, "", {"VESTRIK_TRACE=" + trace});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_THAT(to_file.err, Not(HasSubstr("] talk(")));
    const Bytes traced = read_bytes(home.file("trace.log"));
    EXPECT_THAT(std::string(traced.begin(), traced.end()), HasSubstr("] talk(8, 15) = 0 ("));
    // -v asks for the trace even where the environment switched it off.
    EXPECT_THAT(home.run({"-v", "status", "8"}, "", {"VESTRIK_TRACE=0"}).err, HasSubstr("] talk(8, 15) = 0 ("));
}

TEST_F(ToolTest, FilesGoToTheDiskAndBack) {
    format_disk("my disk,md");
    // The sizes decide the listing below. A block on the disk carries 254 bytes of data, so 3000,
    // 600 and 40000 bytes take 12, 3 and 158 blocks. An empty disk has 664 blocks free, which
    // leaves 664 - 12 - 3 - 158 = 491.
    const Bytes program = pattern(3000, 1);
    const Bytes text = pattern(600, 2);
    const Bytes big = pattern(40000, 3);
    put("game.prg", program);
    put("notes.seq", text);
    put("raw.bin", big, {"data", "--type", "usr"});

    // expected is a reference to one of the byte vectors above, which saves copying them but
    // requires that they outlive the table.
    struct Case {
        std::vector<std::string> args;
        std::string host_file;
        const Bytes &expected;
    };
    // Without a host name the file is named after the directory entry and not after the pattern,
    // so "d*" arrives as data.usr. The second "notes" case gives a host name and a type, and the
    // name is then used as it stands.
    const Case cases[] = {
        {{"read", "8", "game"}, "game.prg", program},
        {{"read", "8", "notes"}, "notes.seq", text},
        {{"read", "8", "d*"}, "data.usr", big},
        {{"read", "8", "notes", "copy.txt", "--type", "seq"}, "copy.txt", text},
        {{"read", "8", "g?m*", "--type", "prg"}, "game.prg", program},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args);
        ASSERT_EQ(run.status, 0) << c.args[2] << ": " << run.err;
        EXPECT_EQ(read_bytes(home.file(c.host_file)), c.expected) << c.host_file;
    }
    // The output is compared byte for byte, so a summary or progress line on standard output would
    // break this; such messages have to go to standard error.
    const ToolRun to_stdout = home.run({"read", "8", "game", "-"});
    EXPECT_EQ(Bytes(to_stdout.out.begin(), to_stdout.out.end()), program);
    ASSERT_EQ(home.run({"write", "8", "-", "piped", "--type", "seq"}, "through a pipe").status, 0);
    EXPECT_EQ(home.run({"read", "8", "piped", "-"}).out, "through a pipe");
    // The piped file is removed again so that it neither appears in the listing below nor takes a
    // block from the 491 expected there.
    ASSERT_EQ(home.run({"scratch", "8", "piped"}).status, 0);

    const ToolRun listing = home.run({"dir", "8"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, "0 \"my disk         \" md 2a\n"
                           "12   \"game\"             prg \n"
                           "3    \"notes\"            seq \n"
                           "158  \"data\"             usr \n"
                           "491 blocks free.\n");
    // The readable disk name has its padding removed, while name_hex gives all 16 bytes with the
    // trailing blanks (20). A reader of the JSON can thus recover names that do not survive the
    // conversion to text.
    const ToolRun json = home.run({"dir", "8", "--json"});
    EXPECT_THAT(json.out, HasSubstr("{\"disk\": {\"name\": \"my disk\", \"id\": \"md\", \"dos_type\": \"2a\", "
                                    "\"name_hex\": \"4d59204449534b202020202020202020\"}"));
    EXPECT_THAT(json.out, HasSubstr("{\"name\": \"data\", \"type\": \"usr\", \"blocks\": 158, \"closed\": true, "
                                    "\"locked\": false, \"name_hex\": \"44415441\", \"behind_quote\": \"\"}"));
    EXPECT_THAT(json.out, HasSubstr("\"blocks_free\": 491}"));
}

// A name on a disk may hold characters that form a path on the host. The file is stored as "../up"
// and read without a host name, so the tool has to build one: the slash becomes an underscore and
// the type is added, which gives ".._up.prg". The last check looks for a file that escaped into
// the parent directory.
TEST_F(ToolTest, HostFileNamedAfterTheDiskStaysInTheCurrentDirectory) {
    format_disk();
    put("up.prg", pattern(300, 1), {"../up"});
    const ToolRun run = home.run({"read", "8", "..*"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(home.file(".._up.prg")), pattern(300, 1));
    EXPECT_FALSE(std::filesystem::exists(home.path().parent_path() / "up.prg"));
}

// The host file is the name and its type, once: a name that ends in its
// type (as a memory card's own files are listed) gets no second one.
TEST_F(ToolTest, AHostFileNameCarriesItsTypeOnce) {
    format_disk();
    // The host extension .bin names no file type, so where no --type is given the file is stored
    // as prg. That is why "notes.seq" comes back as notes.seq.prg below. ".prg" is nothing but an
    // extension, so it counts as the name and still gets its type.
    put("a.bin", pattern(300, 1), {"ten.prg"});
    put("b.bin", pattern(300, 2), {"TEXT.SEQ", "--type", "seq"});
    put("c.bin", pattern(300, 3), {"notes.seq"});
    put("d.bin", pattern(300, 4), {".prg"});
    const struct {
        const char *name;
        const char *host_file;
    } cases[] = {
        {"ten.prg", "ten.prg"},
        {"TEXT.SEQ", "TEXT.SEQ"},
        {"notes.seq", "notes.seq.prg"}, // the extension is not its type
        {".prg", ".prg.prg"},
    };
    for (const auto &c : cases) {
        const ToolRun run = home.run({"read", "8", c.name});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(std::filesystem::exists(home.file(c.host_file))) << c.name << ": " << run.err;
    }
    // Existence of ten.prg alone would not rule out a second file with the type added twice.
    EXPECT_FALSE(std::filesystem::exists(home.file("ten.prg.prg")));
}

TEST_F(ToolTest, ScratchAndRename) {
    format_disk();
    put("one.prg", pattern(10, 1));
    put("two.prg", pattern(10, 2));
    put("three.prg", pattern(10, 3));
    EXPECT_EQ(home.run({"rename", "8", "one", "uno"}).status, 0);
    // "t*" matches two files, and the drive reports their number in the third field of its status,
    // here 02. Status 01 is a report and no error, so the exit status is 0.
    const ToolRun scratch = home.run({"scratch", "8", "t*"});
    EXPECT_EQ(scratch.status, 0) << scratch.err;
    EXPECT_THAT(scratch.out, HasSubstr("01, files scratched,02,00"));
    const ToolRun listing = home.run({"dir", "8"});
    EXPECT_THAT(listing.out, HasSubstr("\"uno\""));
    EXPECT_THAT(listing.out, Not(HasSubstr("\"two\"")));
    EXPECT_THAT(listing.out, Not(HasSubstr("\"three\"")));

    // Renaming a file to its own name is enough to provoke the clash, because the drive finds the
    // new name already in the directory.
    const ToolRun clash = home.run({"rename", "8", "uno", "uno"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_THAT(clash.err, HasSubstr("63,file exists"));
}

TEST_F(ToolTest, DriveErrorsNameTheStatusAndWhatToTry) {
    format_disk();
    put("here.prg", pattern(100, 1));
    // 170000 bytes need 670 blocks of 254 bytes, just more than the 664 of an empty disk, so the
    // disk fills up in the middle of the transfer and not at the open.
    write_bytes(home.file("huge.prg"), pattern(170000, 4));
    write_bytes(home.file("small.prg"), pattern(100, 5));
    struct Case {
        std::vector<std::string> args;
        const char *status_text;
        const char *advice;
    };
    // A missing file must give the same error whether or not the type is stated. The advice
    // differs with the cause: list the directory, choose another type, or make room on the disk.
    const Case cases[] = {
        {{"read", "8", "nothere"}, "62,file not found", "vestrik dir 8"},
        {{"read", "8", "nothere", "x", "--type", "prg"}, "62,file not found", "vestrik dir 8"},
        {{"read", "8", "here", "x", "--type", "seq"}, "64,file type mismatch", "--type"},
        {{"write", "8", "small.prg", "here"}, "63,file exists", "vestrik scratch 8"},
        {{"write", "8", "huge.prg"}, "72,disk full", "scratch files"},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args);
        EXPECT_EQ(run.status, 1) << c.status_text;
        EXPECT_THAT(run.err, HasSubstr("on device 8 failed: ")) << c.status_text;
        EXPECT_THAT(run.err, HasSubstr(c.status_text));
        EXPECT_THAT(run.err, HasSubstr(c.advice)) << c.status_text;
    }
    EXPECT_EQ(home.run({"status", "8"}).status, 0) << "the drive stays usable";
}

TEST_F(ToolTest, WriteProtectedDisk) {
    format_disk();
    // The disk has to be formatted before this setting is made, since format is itself one of the
    // commands refused afterwards.
    home.configure("readonly=1\n");
    write_bytes(home.file("file.prg"), pattern(100, 1));
    // The image has the right size for the disk, so imgwrite cannot refuse it for its size and
    // must run into the write protection.
    write_bytes(home.file("image.d64"), Bytes(image_size, 0));
    for (const std::vector<std::string> &args : {std::vector<std::string>{"write", "8", "file.prg"},
                                                 {"format", "8", "new,nw"},
                                                 {"scratch", "8", "*"},
                                                 {"imgwrite", "8", "image.d64"}}) {
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_THAT(run.err, HasSubstr("26,write protect on")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("readonly=0")) << args[0];
    }
}

TEST_F(ToolTest, ProgressAndHexDumpOnlyOnATerminal) {
    format_disk();
    // Standard error is a terminal in this run, so the bar is drawn. Track 35 sector 16 is the
    // last sector of the disk, and the bar must reach it at 100%.
    const ToolRun shown = home.run({"imgread", "8", "a.d64"}, "", {}, Terminal::err);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.err, HasSubstr("imgread [##############################] 100% track 35 sector 16"));
    EXPECT_THAT(shown.err, HasSubstr("/s"));
    const ToolRun quiet = home.run({"-q", "imgread", "8", "b.d64"}, "", {}, Terminal::err);
    EXPECT_THAT(quiet.err, Not(HasSubstr("imgread [")));
    const ToolRun piped = home.run({"imgread", "8", "c.d64"});
    // With standard error going to a file nothing at all may be written there, not even a final
    // line, so that scripts can take any output as a sign of trouble.
    EXPECT_EQ(piped.err, "");

    put("large.seq", pattern(20000, 1));
    const ToolRun known = home.run({"read", "8", "large"}, "", {}, Terminal::err);
    EXPECT_THAT(known.err, HasSubstr("read large [")); // the directory gave the size
    // With --type the size is not known beforehand, so there is no share to draw as a bar and the
    // count of bytes takes its place.
    const ToolRun counted = home.run({"read", "8", "large", "--type", "seq"}, "", {}, Terminal::err);
    EXPECT_THAT(counted.err, HasSubstr("read large 256 bytes")); // no size known: bytes are counted
    // The carriage return goes back to the start of the line and ESC [ K erases to its end.
    // Without both, the remains of a longer progress line would show behind the summary.
    EXPECT_THAT(counted.err, HasSubstr("\r\033[Kread \"large\" (seq, 20000 bytes)")) << "the bar goes first";

    // A row holds 16 bytes and starts at the address asked for, not at a multiple of 16. 20 bytes
    // from $ff3e thus give a full row and one of 4 bytes at $ff4e, and the bytes 0f f0 of $ff40
    // stand third and fourth in the first row.
    const ToolRun dump = home.run({"memread", "8", "$ff3e", "20"}, "", {}, Terminal::out);
    EXPECT_EQ(dump.status, 0);
    EXPECT_THAT(dump.out, HasSubstr("ff3e "));
    EXPECT_THAT(dump.out, HasSubstr(" 0f f0 "));
    EXPECT_THAT(dump.out, HasSubstr("ff4e "));
}

TEST_F(ToolTest, DriveMemoryReadAndWritten) {
    format_disk();
    // The ROM footprint of the 1541-II, in every address form.
    for (const char *address : {"0xff40", "$FF40", "65344"}) {
        const ToolRun read = home.run({"memread", "8", address, "2", "rom.bin"});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read_bytes(home.file("rom.bin")), (Bytes{0x0f, 0xf0})) << address;
    }
    // Not a terminal: raw bytes on standard output; addresses wrap at $ffff.
    const ToolRun piped = home.run({"memread", "8", "$ff40", "$2"});
    EXPECT_EQ(piped.out, "\x0f\xf0");
    // The two bytes come from $ffff and $0000. Only their number is checked, since the content of
    // the drive's memory at $0000 is not fixed by this test.
    const ToolRun wrapped = home.run({"memread", "8", "$ffff", "2"});
    EXPECT_EQ(wrapped.status, 0) << wrapped.err;
    EXPECT_EQ(wrapped.out.size(), 2u);

    // 700 bytes from $0300 reach to $05bb, so the transfer crosses two page boundaries and cannot
    // be done in a single command to the drive.
    write_bytes(home.file("code.bin"), pattern(700, 9));
    const ToolRun write = home.run({"memwrite", "8", "0x0300", "code.bin"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_THAT(write.err, HasSubstr("wrote 700 bytes to $0300 on device 8"));
    EXPECT_EQ(home.run({"memwrite", "8", "$0400", "-"}, "abc").status, 0);
    // Empty input is treated as a mistake in the call (2), as there is nothing to write; the same
    // command with "abc" has just succeeded.
    EXPECT_EQ(home.run({"memwrite", "8", "$0400", "-"}, "").status, 2);
}

TEST_F(ToolTest, ImageReadThenWrittenToABlankDiskIsIdentical) {
    format_disk("original,or");
    put("alpha.prg", pattern(5000, 1));
    put("beta.seq", pattern(20000, 2));
    const ToolRun read = home.run({"imgread", "8", "copy.d64"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_THAT(read.out, HasSubstr("read 683 sectors from device 8 into copy.d64"));
    // The virtual drive keeps its disk in this file, so it can be compared directly with what the
    // tool read over the bus. The size check makes sure that no error bytes follow the sectors.
    const Bytes original = read_bytes(home.file("disk.d64"));
    ASSERT_EQ(original.size(), image_size);
    EXPECT_EQ(read_bytes(home.file("copy.d64")), original);
    EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64.partial")));

    home.configure();
    write_bytes(home.file("blank.d64"), Bytes(image_size, 0));
    // -a names the plugin and, after the colon, the image to use for this one run, so the
    // configuration need not change. The target is all zeros and not formatted: an image write
    // must work sector by sector without relying on a directory that is already there.
    const ToolRun write =
        home.run({"-a", "vdrive:" + home.file("blank.d64").string(), "imgwrite", "8", "copy.d64", "--verify"});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_THAT(write.out, HasSubstr("wrote 683 sectors of copy.d64 to device 8, verified"));
    EXPECT_EQ(read_bytes(home.file("blank.d64")), original);
}

// The faults setting makes the virtual drive fail some bus operations. The tool has to repeat them
// without losing, doubling or shifting data, which the pattern in the file would reveal.
TEST_F(ToolTest, HiccupsOnTheBusAreTriedAgain) {
    format_disk();
    put("file.prg", pattern(30000, 1));
    const Bytes original = read_bytes(home.file("disk.d64"));
    for (const char *faults : {"listen:2", "talk:2", "read-short:2", "talk:1,every:40", "listen:1,every:30"}) {
        home.configure(std::string("faults=") + faults + "\n");
        const ToolRun read = home.run({"imgread", "8", "copy.d64"});
        // The status matters as much as the comparison: copy.d64 of the round before has the same
        // content, so a run that failed without replacing it would still compare equal.
        EXPECT_EQ(read.status, 0) << faults << ": " << read.err;
        EXPECT_EQ(read_bytes(home.file("copy.d64")), original) << faults;
    }
    home.configure("faults=listen:1,every:30\n");
    write_bytes(home.file("target.d64"), Bytes(image_size, 0));
    const ToolRun write =
        home.run({"-a", "vdrive:" + home.file("target.d64").string(), "imgwrite", "8", "copy.d64"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(read_bytes(home.file("target.d64")), original);
}

TEST_F(ToolTest, BadSectorsAreMappedAndKeptInTheErrorInformation) {
    format_disk();
    put("file.prg", pattern(2000, 1));
    Bytes image = read_bytes(home.file("disk.d64"));
    // resize() appends 683 bytes of value 1, which marks a sector as good, and the next two lines
    // then spoil two of them. The data itself stays intact, so the copy can be compared with it
    // further down.
    image.resize(image_size_with_errors, 1);
    image[image_size + sector_index(20, 3)] = 5;  // data checksum error: 23
    image[image_size + sector_index(35, 16)] = 2; // header not found: 20
    write_bytes(home.file("disk.d64"), image);

    const ToolRun run = home.run({"imgread", "8", "copy.d64", "--retries", "1"});
    EXPECT_EQ(run.status, 1);
    // The map has one character for each sector in order, so the position is the sector number:
    // after three dots the 5 stands for sector 3. Good sectors are dots and bad ones show their
    // error byte. The track number is padded to two places.
    EXPECT_THAT(run.out, HasSubstr("track 20 ...5...............\n"));
    EXPECT_THAT(run.out, HasSubstr("track 35 ................2\n"));
    EXPECT_THAT(run.out, HasSubstr("track  1 .....................\n"));
    EXPECT_THAT(run.out, HasSubstr("track 20 sector 3: 23,read error,20,03"));
    EXPECT_THAT(run.err, HasSubstr("2 of 683 sectors on device 8 could not be read"));
    const Bytes copy = read_bytes(home.file("copy.d64"));
    ASSERT_EQ(copy.size(), image_size_with_errors);
    // Checking all 683 bytes shows that the errors are recorded at the right sectors and at no
    // others. The two marks lie at index 398 and 682, the latter being the last byte of the file.
    for (size_t i = 0; i < 683; ++i) {
        const std::uint8_t expected = i == sector_index(20, 3) ? 5 : i == sector_index(35, 16) ? 2 : 1;
        EXPECT_EQ(copy[image_size + i], expected) << "sector " << i;
    }
    // Every sector holds what the drive delivered, the failed ones as well:
    // after 20, 23 and 29 the drive's buffer holds the sector's bytes.
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + image_size, image.begin()));
    EXPECT_THAT(run.err, HasSubstr("holds what the drive delivered of them"));
}

TEST_F(ToolTest, ImagesOfMoreTracksThanTheDiskAreRefusedBeforeAnyWrite) {
    format_disk();
    put("file.prg", pattern(2000, 1));
    // Taken after put(), so that the final comparison covers the file's sectors and the directory
    // as they were just before the refused write.
    const Bytes before = read_bytes(home.file("disk.d64"));
    const ToolRun read = home.run({"imgread", "8", "copy.d64", "--tracks", "40"});
    EXPECT_EQ(read.status, 2) << read.err;
    EXPECT_THAT(read.err, HasSubstr("the disk in device 8 has no track 40: it is no 40-track disk"));
    EXPECT_THAT(read.out, Not(HasSubstr("error map")));
    EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64")));
    EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64.partial")));

    // 40 tracks are 683 + 5 * 17 = 768 sectors, or 196608 bytes. The filler is not zero, so even
    // one sector written by mistake would show against the disk's old content.
    write_bytes(home.file("forty.d64"), Bytes(196608, 0x11));
    const ToolRun write = home.run({"imgwrite", "8", "forty.d64"});
    EXPECT_EQ(write.status, 2) << write.err;
    EXPECT_THAT(write.err, HasSubstr("forty.d64 has 40 tracks and does not fit; nothing was written"));
    EXPECT_THAT(write.err, Not(HasSubstr("clean")));
    EXPECT_EQ(read_bytes(home.file("disk.d64")), before);
}

TEST_F(ToolTest, AnImageWriteBrokenOffSaysTheDiskIsAMix) {
    format_disk();
    write_bytes(home.file("other.d64"), pattern(image_size, 3));
    // The variable interrupts the tool at a fixed point in the transfer, where a real signal would
    // come at a different moment each time. That is what allows an exact count of 49 sectors to be
    // expected. 130 is 128 + 2, the usual status after SIGINT.
    const ToolRun run = home.run({"imgwrite", "8", "other.d64"}, "", {"VESTRIK_TOOL_INTERRUPT_AFTER=50"});
    EXPECT_EQ(run.status, 130);
    EXPECT_THAT(run.err, HasSubstr("now holds a mix of old and new content: 49 of 683 sectors are those of "
                                   "other.d64, the rest is as before"));
    EXPECT_THAT(run.err, HasSubstr("write the image again"));
}

TEST_F(ToolTest, CtrlCEndsTransfersCleanly) {
    format_disk();
    put("keep.prg", pattern(100, 1));
    const std::vector<std::string> interrupt_soon{"VESTRIK_TOOL_INTERRUPT_AFTER=100"};

    const ToolRun image = home.run({"imgread", "8", "out.d64"}, "", interrupt_soon);
    EXPECT_EQ(image.status, 130);
    EXPECT_THAT(image.err, HasSubstr("interrupted while reading the disk"));
    EXPECT_THAT(image.err, HasSubstr("are kept in out.d64.partial"));
    EXPECT_FALSE(std::filesystem::exists(home.file("out.d64")));
    // The partial image must hold something, be shorter than a full one and end on a sector
    // boundary, so that what was kept can be used as whole sectors.
    const auto partial = std::filesystem::file_size(home.file("out.d64.partial"));
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, image_size);
    EXPECT_EQ(partial % 256, 0u);

    write_bytes(home.file("long.prg"), pattern(30000, 2));
    const ToolRun write = home.run({"write", "8", "long.prg"}, "", {"VESTRIK_TOOL_INTERRUPT_AFTER=20"});
    EXPECT_EQ(write.status, 130);
    // Nothing cut short stays on the disk looking complete.
    EXPECT_THAT(write.err, HasSubstr("the incomplete \"long\" was scratched from the disk"));

    // The file is only 100 bytes long, so the interruption has to come at the first opportunity.
    // The data stays under the .partial name; the final name appears only once a transfer is
    // complete, so a file of that name is never a fragment.
    const ToolRun read =
        home.run({"read", "8", "keep", "copy.prg", "--type", "prg"}, "", {"VESTRIK_TOOL_INTERRUPT_AFTER=1"});
    EXPECT_EQ(read.status, 130);
    EXPECT_TRUE(std::filesystem::exists(home.file("copy.prg.partial")));
    EXPECT_FALSE(std::filesystem::exists(home.file("copy.prg")));

    // The drive is usable afterwards: the bus was released, channels closed.
    const ToolRun status = home.run({"status", "8"});
    EXPECT_EQ(status.status, 0) << status.out;
    const ToolRun listing = home.run({"dir", "8"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_THAT(listing.out, Not(HasSubstr("\"long\"")));
    EXPECT_EQ(home.run({"read", "8", "keep", "again.prg"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("again.prg")), pattern(100, 1));
}

TEST_F(ToolTest, AFailedWriteScratchesWhatItLeft) {
    format_disk();
    put("keep.prg", pattern(100, 1));
    write_bytes(home.file("long.prg"), pattern(30000, 2));
    // The drive opens the file, then does not answer LISTEN.
    home.configure("faults=listen:1\n");
    const ToolRun write = home.run({"write", "8", "long.prg"});
    EXPECT_EQ(write.status, 1);
    EXPECT_THAT(write.err, HasSubstr("the drive stopped answering during LISTEN"));
    EXPECT_THAT(write.err, HasSubstr("the incomplete \"long\" was scratched from the disk"));
    // Takes the fault out again, as the listing has to be read without disturbance to show what
    // the failed write left on the disk.
    home.configure();
    const ToolRun listing = home.run({"dir", "8"});
    EXPECT_THAT(listing.out, Not(HasSubstr("\"long\"")));
    EXPECT_THAT(listing.out, HasSubstr("\"keep\""));
    // A refusal at the open leaves nothing to scratch and the file of the name alone.
    const ToolRun refused = home.run({"write", "8", "keep.prg"});
    // The name already belongs to a complete file, so the drive refuses the open. Scratching by
    // name at this point would delete that older file, which is why the directory is looked at
    // once more.
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, Not(HasSubstr("was scratched")));
    EXPECT_THAT(home.run({"dir", "8"}).out, HasSubstr("\"keep\""));
}

TEST_F(ToolTest, ConfigurationGetSetListRemove) {
    const std::string file = home.file("edit.conf").string();
    std::filesystem::path path(file);
    // Creates the file empty. The stream on the next line stands in its own braces, so that it is
    // closed and its text written out before the tool reads the file.
    write_bytes(path, Bytes{});
    { std::ofstream(path) << "# my drives\n[plugins]\ndefault=vdrive  # the virtual one\n"; }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The rows form one session and depend on their order: each works on the file as the row
    // before left it. Status 1 stands for a key or section that is not there, so removing image a
    // second time fails, and so does listing vdrive once the section is gone.
    const Case cases[] = {
        {{"get", "plugins", "default"}, 0, "vdrive\n"},
        {{"get", "plugins", "nothing"}, 1, ""},
        {{"set", "vdrive", "image", "/disks/a.d64"}, 0, ""},
        {{"set", "vdrive", "device", "9"}, 0, ""},
        {{"get", "vdrive", "image"}, 0, "/disks/a.d64\n"},
        {{"list"}, 0, "[plugins]\n  default=vdrive\n[vdrive]\n  image=/disks/a.d64\n  device=9\n"},
        {{"remove", "vdrive", "image"}, 0, ""},
        {{"list", "vdrive"}, 0, "[vdrive]\n  device=9\n"},
        {{"remove", "vdrive", "image"}, 1, ""},
        {{"remove", "vdrive"}, 0, ""},
        {{"list"}, 0, "[plugins]\n  default=vdrive\n"},
        {{"list", "vdrive"}, 1, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"config", "--file", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
    // Compares the file as bytes, since list leaves out the comments. Both comments must survive
    // the edits, and the section that was added and removed must leave no trace, not even an empty
    // line.
    const Bytes kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "# my drives\n[plugins]\ndefault=vdrive  # the virtual one\n");

    // Without --file the library's configuration file is used.
    EXPECT_EQ(home.run({"config", "get", "vdrive", "device"}).out, "8\n");
    // A file that cannot be read gives 3, so a script can tell it from a missing key, which gives
    // 1.
    const ToolRun unreadable = home.run({"config", "--file", home.file("none.conf").string(), "list"});
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_THAT(unreadable.err, HasSubstr("cannot read the configuration file"));
}

TEST_F(ToolTest, PetsciiAndAsciiConversion) {
    const ToolRun petscii = home.run({"petscii"}, "Hello\n");
    // The literal is split because a hex escape takes in all hex digits that follow, and the E
    // would become part of it. Lower-case letters turn into 41 to 5a, capitals into c1 to da, and
    // the newline into a carriage return.
    EXPECT_EQ(petscii.out, "\xc8"
                           "ELLO\r");
    const ToolRun ascii = home.run({"ascii"}, "\xc8\x45\x4c\x4c\x4f\x0d");
    EXPECT_EQ(ascii.out, "Hello\n");
    write_bytes(home.file("in.txt"), Bytes{'a', 'B'});
    EXPECT_EQ(home.run({"petscii", "in.txt", "out.txt"}).status, 0);
    EXPECT_EQ(read_bytes(home.file("out.txt")), (Bytes{0x41, 0xc2}));
}

TEST_F(ToolTest, GcrEncodeAndDecode) {
    write_bytes(home.file("data"), Bytes{0x01, 0x23, 0x45, 0x67, 0x12});
    ASSERT_EQ(home.run({"gcr", "encode", "data", "gcr"}).status, 0);
    // GCR turns each 4 bits into 5, so 5 bytes become 50 bits, which need 7 bytes with 6 zero bits
    // of padding. The last byte, 12, is coded 01011 10010, which gives 5c and the 80 at the end.
    EXPECT_EQ(read_bytes(home.file("gcr")), (Bytes{0x52, 0xe5, 0x37, 0x3e, 0xd7, 0x5c, 0x80}));
    ASSERT_EQ(home.run({"gcr", "decode", "gcr", "back"}).status, 0);
    // The 6 padding bits are too few for another byte, which takes 10. They must be dropped
    // without being reported, although five zero bits are no valid code.
    EXPECT_EQ(read_bytes(home.file("back")), (Bytes{0x01, 0x23, 0x45, 0x67, 0x12}));

    // The sixth byte, 02, begins with 00000, and the last five bits of d0 are 10000; neither is a
    // GCR code. Bits are counted from the highest, so the second error starts at bit 3 of byte 9.
    write_bytes(home.file("broken"), Bytes{0x52, 0xe5, 0x37, 0x3e, 0xd7, 0x02, 0xe5, 0x37, 0x3e, 0xd0});
    const ToolRun run = home.run({"gcr", "decode", "broken", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("invalid GCR code at byte 5 bit 0 (data byte 4, high nibble)"));
    EXPECT_THAT(run.err, HasSubstr("invalid GCR code at byte 9 bit 3 (data byte 7, low nibble)"));
    EXPECT_THAT(run.err, HasSubstr("2 invalid GCR codes"));
    // An invalid code is replaced by the nibble f and decoding goes on, so the bytes after it keep
    // their places: 12 becomes f1, shifted against the first half only by the data itself.
    EXPECT_EQ(read_bytes(home.file("out")), (Bytes{0x01, 0x23, 0x45, 0x67, 0xf1, 0x23, 0x45, 0x6f}));

    // Input that is no GCR at all: the first codes named, the rest counted.
    write_bytes(home.file("zeros"), Bytes(50000, 0));
    const ToolRun garbage = home.run({"gcr", "decode", "zeros", "out"});
    EXPECT_EQ(garbage.status, 1);
    // Ten codes are listed and one summary line follows. 50000 bytes are 400000 bits or 80000
    // codes, and without the limit each would get a line of its own. The output still has its full
    // length of 40000 bytes.
    EXPECT_EQ(std::count(garbage.err.begin(), garbage.err.end(), '\n'), 11) << garbage.err.substr(0, 2000);
    EXPECT_THAT(garbage.err, HasSubstr("vestrik: 80000 invalid GCR codes (the first 10 listed above)"));
    EXPECT_EQ(read_bytes(home.file("out")).size(), 40000u);
}

} // namespace
} // namespace vestrik::tool::testing

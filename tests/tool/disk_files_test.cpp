// Files on the disk that a write, a replace, a scratch or a validate must
// never lose or leave half made: writes over a bus that fails now and then,
// locked files, files never closed, a disk without room for both the old
// and the new file, and answers that a slow drive gets wrong.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t first_entry_type = (357 + 1) * 256 + 2; // 18/1, the first entry's type byte


class DiskFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        configure_with_bus(home);
        ASSERT_EQ(home.run({"format", "8", "files,fi"}).status, 0);
        write_bytes(home.file("f1.prg"), old_content);
        ASSERT_EQ(home.run({"write", "8", "f1.prg"}).status, 0);
        write_bytes(home.file("new.prg"), new_content);
    }

    // The file's content as the virtual drive reads it; empty when it is not
    // listed.
    Bytes on_disk(const std::string &name) {
        std::filesystem::remove(home.file("back.prg"));
        const ToolRun listing = home.run({"dir", "8"});
        if (listing.out.find("\"" + name + "\"") == std::string::npos)
            return {};
        EXPECT_EQ(home.run({"read", "8", name, "back.prg"}).status, 0) << name;
        return read_bytes(home.file("back.prg"));
    }

    // Sets bits of the first directory entry's type byte (bit 6: locked)
    // or clears them (bit 7 clear: never closed).
    void change_first_entry(std::uint8_t set, std::uint8_t clear) {
        Bytes disk = read_bytes(home.file("disk.d64"));
        disk[first_entry_type] = static_cast<std::uint8_t>((disk[first_entry_type] | set) & ~clear);
        write_bytes(home.file("disk.d64"), disk);
    }

    ToolHome home;
    const Bytes old_content = patterned(9000, 1); // 36 blocks
    const Bytes new_content = patterned(3000, 2); // 12 blocks
};

// The stalls that break a write may break the scratch of what it left
// too: the scratch is sent again, so that a failed write leaves no entry
// rather than a note that one may be there.
TEST_F(DiskFiles, TheScratchAfterAFailedWriteOutlastsTheStallsThatBrokeIt) {
    const Bytes start = read_bytes(home.file("disk.d64"));
    for (unsigned seed = 1; seed <= 30; ++seed) {
        write_bytes(home.file("disk.d64"), start);
        configure_with_bus(home, "host-stalls=every:2000,length:60,seed:" + std::to_string(seed) + "\n");
        const ToolRun write = home.run({"-a", "iec", "write", "8", "new.prg"});
        configure_with_bus(home);
        const std::string at = "seed " + std::to_string(seed) + ": " + write.err;
        EXPECT_THAT(write.err, Not(HasSubstr("may be on the disk"))) << at;
        EXPECT_EQ(on_disk("new").empty(), write.status != 0) << at;
    }
}

// Host stalls on the simulated bus strike anywhere: in the open, in its
// status, in the data, in the close. Whatever they hit, a plain write leaves
// the whole new file or no entry, and a replace the old file or the whole
// new one (under the name, or under the temporary name the message gives).
TEST_F(DiskFiles, AFailingBusNeverLeavesAFileHalfWrittenNorLosesTheOldOne) {
    const Bytes start = read_bytes(home.file("disk.d64"));
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 9u, 10u, 12u, 13u, 22u, 36u, 37u}) {
        write_bytes(home.file("disk.d64"), start);
        configure_with_bus(home, "host-stalls=every:3000,length:60,seed:" + std::to_string(seed) + "\n");
        const ToolRun write = home.run({"-a", "iec", "write", "8", "new.prg"});
        const ToolRun replace = home.run({"-a", "iec", "write", "--replace", "8", "new.prg", "f1"});
        configure_with_bus(home);
        const std::string at = "seed " + std::to_string(seed);
        const Bytes written = on_disk("new");
        EXPECT_TRUE(written.empty() || written == new_content) << at << ": " << write.err;
        EXPECT_EQ(written.empty(), write.status != 0) << at << ": " << write.err;
        const Bytes replaced = on_disk("f1");
        if (replaced.empty()) {
            // Only where the message names the temporary that holds the new file.
            const auto named = replace.err.find("the new file is whole on the disk as \"");
            ASSERT_NE(named, std::string::npos) << at << ": " << replace.err;
            const auto begin = named + std::string("the new file is whole on the disk as \"").size();
            EXPECT_EQ(on_disk(replace.err.substr(begin, replace.err.find('"', begin) - begin)), new_content) << at;
        } else {
            EXPECT_TRUE(replaced == old_content || replaced == new_content) << at << ": " << replace.err;
            EXPECT_EQ(replaced == new_content, replace.status == 0 || replace.err.find("unless the rename went") !=
                                                                          std::string::npos)
                << at << ": " << replace.err;
        }
    }
}

TEST_F(DiskFiles, AReplaceNeedsRoomForBothAndSaysWhatElseToDo) {
    // Fill the disk to 20 blocks free: the new file of 30 blocks fits only
    // in place of the old one.
    write_bytes(home.file("filler.seq"), patterned(608 * 254, 3));
    ASSERT_EQ(home.run({"write", "8", "filler.seq"}).status, 0);
    write_bytes(home.file("new.prg"), patterned(30 * 254, 4));
    const Bytes before = read_bytes(home.file("disk.d64"));
    const ToolRun run = home.run({"write", "--replace", "8", "new.prg", "f1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("there is no room on the disk in device 8 for the new \"f1\" (30 blocks) beside "
                                   "the old one (36 blocks): 20 blocks are free"));
    EXPECT_THAT(run.err, HasSubstr("`vestrik scratch 8 \"f1\"`, then write again without --replace"));
    EXPECT_EQ(read_bytes(home.file("disk.d64")), before);
    // With room, the old file gives way to the whole new one, and nothing
    // else stays.
    write_bytes(home.file("new.prg"), new_content);
    const ToolRun fits = home.run({"write", "--replace", "8", "new.prg", "f1"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_THAT(fits.err, HasSubstr("replacing the old \"f1\" (prg, 36 blocks)"));
    EXPECT_EQ(on_disk("f1"), new_content);
    EXPECT_THAT(home.run({"dir", "8"}).out, Not(HasSubstr("vestrik.new")));
}

TEST_F(DiskFiles, LockedFilesAreNeitherReplacedNorScratchedInSilence) {
    write_bytes(home.file("f2.prg"), patterned(100, 5));
    ASSERT_EQ(home.run({"write", "8", "f2.prg"}).status, 0);
    change_first_entry(0x40, 0); // f1 locked
    ASSERT_THAT(home.run({"dir", "8"}).out, HasSubstr("prg<"));
    const Bytes before = read_bytes(home.file("disk.d64"));

    const ToolRun replace = home.run({"write", "--replace", "8", "new.prg", "f1"});
    EXPECT_EQ(replace.status, 1);
    EXPECT_THAT(replace.err, HasSubstr("\"f1\" on device 8 is locked (listed with <): it is not replaced, and nothing "
                                       "was written"));
    EXPECT_THAT(replace.err, HasSubstr("unlock \"f1\" first"));
    EXPECT_EQ(read_bytes(home.file("disk.d64")), before);

    const ToolRun scratch = home.run({"scratch", "8", "f1"});
    EXPECT_EQ(scratch.status, 1);
    EXPECT_THAT(scratch.err, HasSubstr("\"f1\" on device 8 is locked (listed with <): the drive does not scratch a "
                                       "locked file"));
    EXPECT_THAT(scratch.err, Not(HasSubstr("no file")));
    EXPECT_EQ(on_disk("f1"), old_content);

    const ToolRun both = home.run({"scratch", "8", "f*"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_THAT(both.err, HasSubstr("note: \"f1\" on device 8 is locked and stayed"));
    EXPECT_TRUE(on_disk("f2").empty());
}

TEST_F(DiskFiles, FilesNeverClosedAreToldAndAValidateAsksFirst) {
    change_first_entry(0, 0x80); // f1 listed "*prg"
    ASSERT_THAT(home.run({"dir", "8"}).out, HasSubstr("*prg"));
    for (const std::vector<std::string> &read :
         {std::vector<std::string>{"read", "8", "f1", "out.prg"},
          std::vector<std::string>{"read", "8", "f1", "out.prg", "--type", "prg"}}) {
        const ToolRun run = home.run(read);
        EXPECT_EQ(run.status, 1) << read.size();
        EXPECT_THAT(run.err, HasSubstr("\"f1\" on device 8 was never closed (listed with *"));
        EXPECT_THAT(run.err, HasSubstr("`vestrik read --unclosed 8 \"f1\"`"));
        EXPECT_THAT(run.err, Not(HasSubstr("62")));
    }
    // The drive's modify mode reads what its blocks hold.
    const ToolRun modify = home.run({"read", "--unclosed", "8", "f1", "out.prg"});
    EXPECT_EQ(modify.status, 0) << modify.err;
    EXPECT_THAT(modify.err, HasSubstr("read in the drive's modify mode"));
    EXPECT_EQ(read_bytes(home.file("out.prg")), old_content);
    const Bytes before = read_bytes(home.file("disk.d64"));
    const ToolRun validate = home.run({"command", "8", "v"});
    EXPECT_EQ(validate.status, 1);
    EXPECT_THAT(validate.err, HasSubstr("a validate on device 8 would delete the file never closed (listed with *): "
                                        "\"f1\"; nothing was sent"));
    EXPECT_EQ(read_bytes(home.file("disk.d64")), before);
    const ToolRun forced = home.run({"command", "--force", "8", "v"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(on_disk("f1").empty());
}

// The host refuses the virtual drive's image write (here a file size limit
// of 4 KB, so every block beyond the first 16 of the image): the messages
// name the host's error, and neither a write nor an image write that did
// not reach the image reports success.
TEST_F(DiskFiles, AnImageTheHostRefusesIsNamedAndNeverReportedWritten) {
    std::string err;
    EXPECT_EQ(home.shell("ulimit -f 8; $VESTRIK write 8 new.prg refused", &err), 1);
    const std::string refusal = "cannot write image " + home.file("disk.d64").string() + ": File too large";
    EXPECT_THAT(err, HasSubstr("vestrik: warning: " + refusal));
    EXPECT_THAT(err, HasSubstr("the driver said: " + refusal));
    EXPECT_THAT(err, Not(HasSubstr("could not verify")));
    write_bytes(home.file("other.d64"), patterned(174848, 6));
    EXPECT_EQ(home.shell("ulimit -f 8; $VESTRIK imgwrite 8 other.d64", &err), 1);
    EXPECT_THAT(err, HasSubstr("the driver said: " + refusal));
    EXPECT_THAT(err, HasSubstr("not all may have reached the disk"));
    EXPECT_THAT(err, Not(HasSubstr("wrote 683 sectors")));
}

// A drive slower than the bus allows does not get the whole name: its 62
// is not taken for a file that is not there.
// A drive far too slow for the bus loses the end of a name (the last byte
// goes with the UNLISTEN): that is said as what it is, never as a "file not
// found" or a listing without its totals.
TEST_F(DiskFiles, ATooSlowDriveIsNamedNeverANotFound) {
    configure_with_bus(home, "faults=slow:50000\n");
    const ToolRun read = home.run({"-a", "iec", "read", "8", "f1", "out.prg"});
    EXPECT_EQ(read.status, 1);
    EXPECT_THAT(read.err, HasSubstr("a very slow drive"));
    EXPECT_THAT(read.err, Not(HasSubstr("not found")));
    const ToolRun json = home.run({"-a", "iec", "dir", "8", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "");
    EXPECT_THAT(json.err, HasSubstr("a very slow drive"));
}

} // namespace
} // namespace vestrik::tool::testing

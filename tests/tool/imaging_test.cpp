// Whole disks copied by imgread and written by imgwrite where they are
// unusual: 40- and 42-track 1541 disks (made by cc1541 with the SpeedDOS
// and DolphinDOS block maps), tracks a drive refuses although the disk uses
// them, and a bus that fails now and then on the simulated wires.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t sectors_35 = 683;
constexpr size_t header_block = 357; // 18/0 in image order


#ifdef CC1541_PATH
// A 40-track disk made by cc1541 (-4 SpeedDOS, -5 DolphinDOS block map),
// its file "far" of 5000 bytes on track 36 and beyond.
Bytes forty_track_disk(const ToolHome &home, const char *layout_option) {
    write_bytes(home.file("far.bin"), patterned(5000, 1));
    const auto made = home.file("made.d64");
    std::filesystem::remove(made);
    const std::string command = "cd '" + home.path().string() + "' && " + CC1541_PATH + " -q " + layout_option +
                                " -n forty -i 40 -r 36 -f far -w far.bin '" + made.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_bytes(made);
}
#endif

TEST(ToolImaging, FortyAndFortyTwoTrackDisksAreReadWhole) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    ToolHome home;
    const Bytes speed = forty_track_disk(home, "-4");
    const Bytes dolphin = forty_track_disk(home, "-5");
    ASSERT_EQ(speed.size(), 196608u);
    Bytes forty_two = speed;
    const Bytes extra = patterned(34 * 256, 2);
    forty_two.insert(forty_two.end(), extra.begin(), extra.end());
    const struct {
        const char *name;
        const Bytes &disk;
        const char *says;
    } cases[] = {
        {"SpeedDOS", speed, "read 768 sectors from device 8 into copy.d64, a D64 (1541) image of 40 tracks"},
        {"DolphinDOS", dolphin, "read 768 sectors from device 8 into copy.d64, a D64 (1541) image of 40 tracks"},
        {"42 tracks", forty_two, "read 802 sectors from device 8 into copy.d64, a D64 (1541) image of 42 tracks"},
    };
    for (const auto &c : cases) {
        write_bytes(home.file("disk.d64"), c.disk);
        const ToolRun run = home.run({"imgread", "8", "copy.d64"});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.says)) << c.name;
        EXPECT_EQ(read_bytes(home.file("copy.d64")), c.disk) << c.name;
    }
    // --tracks still decides when given.
    write_bytes(home.file("disk.d64"), speed);
    const ToolRun first = home.run({"imgread", "8", "first.d64", "--tracks", "35"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_bytes(home.file("first.d64")), Bytes(speed.begin(), speed.begin() + sectors_35 * 256));
#endif
}

TEST(ToolImaging, TracksTheDriveRefusesButTheDiskUsesAreNeverLeftOutInSilence) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    ToolHome home;
    // A 35-track image of a 40-track disk stands for a drive that refuses
    // track 36 (66) while the disk uses it.
    const auto cut = [](Bytes disk) {
        disk.resize(sectors_35 * 256);
        return disk;
    };
    const Bytes speed = cut(forty_track_disk(home, "-4"));
    const Bytes dolphin = cut(forty_track_disk(home, "-5"));
    // Without the block map's entries only the file's own links tell.
    Bytes unmapped = speed;
    std::fill(unmapped.begin() + header_block * 256 + 0xc0, unmapped.begin() + header_block * 256 + 0xd4, 0);
    const struct {
        const char *name;
        const Bytes &disk;
        const char *says;
        bool partial;
    } cases[] = {
        {"SpeedDOS", speed, "its block map (in the SpeedDOS layout) has 20 blocks in use on tracks 36 to 40, but "
                            "the drive refuses track 36 (66,illegal track or sector,36,00)",
         false},
        {"DolphinDOS", dolphin, "its block map (in the DolphinDOS layout) has 20 blocks in use", false},
        {"links", unmapped, "file \"far\" on the disk in device 8 goes on on track 36, which the drive refuses", true},
    };
    for (const auto &c : cases) {
        write_bytes(home.file("disk.d64"), c.disk);
        const ToolRun run = home.run({"imgread", "8", "copy.d64"});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64"))) << c.name;
        EXPECT_EQ(std::filesystem::exists(home.file("copy.d64.partial")), c.partial) << c.name;
        std::filesystem::remove(home.file("copy.d64.partial"));
    }
    // The user may still take the 35 tracks there are.
    write_bytes(home.file("disk.d64"), speed);
    const ToolRun anyway = home.run({"imgread", "8", "copy.d64", "--tracks", "35"});
    EXPECT_EQ(anyway.status, 0) << anyway.err;
    EXPECT_EQ(read_bytes(home.file("copy.d64")), speed);
#endif
}

TEST(ToolImaging, FortyTrackImagesGoOnlyWhereTheyFit) {
    ToolHome home;
    // A formatted disk's 35 tracks, and 5 more of other bytes.
    ASSERT_EQ(home.run({"format", "8", "forty,40"}).status, 0);
    Bytes forty = read_bytes(home.file("disk.d64"));
    const Bytes more = patterned(85 * 256, 3);
    forty.insert(forty.end(), more.begin(), more.end());
    write_bytes(home.file("forty.d64"), forty);
    // A 1571 takes tracks 36 and beyond as its second side.
    const Bytes d71(349696, 0x5a);
    write_bytes(home.file("double.d71"), d71);
    home.configure("model=1571\nimage=" + home.file("double.d71").string() + "\n");
    const ToolRun on_1571 = home.run({"imgwrite", "8", "forty.d64"});
    EXPECT_EQ(on_1571.status, 2) << on_1571.err;
    EXPECT_THAT(on_1571.err, HasSubstr("a 40-track D64 image does not fit the 1571"));
    EXPECT_THAT(on_1571.err, HasSubstr("nothing was written"));
    EXPECT_EQ(read_bytes(home.file("double.d71")), d71);
    // A 40-track disk takes it whole.
    home.configure();
    write_bytes(home.file("disk.d64"), Bytes(196608, 0));
    const ToolRun on_forty = home.run({"imgwrite", "8", "forty.d64", "--verify"});
    EXPECT_EQ(on_forty.status, 0) << on_forty.err;
    EXPECT_EQ(read_bytes(home.file("disk.d64")), forty);
}

TEST(ToolImaging, AFlakyBusCostsRetriesNeverTheImage) {
    ToolHome home;
    configure_with_bus(home, "");
    ASSERT_EQ(home.run({"format", "8", "flaky,fl"}).status, 0);
    write_bytes(home.file("big.prg"), patterned(60000, 4));
    ASSERT_EQ(home.run({"write", "8", "big.prg"}).status, 0);
    const Bytes disk = read_bytes(home.file("disk.d64"));
    // Each fault strikes once (until a reset clears it); the host stalls
    // come again and again.
    for (const char *fault : {"faults=stop:3000", "faults=reset:2000", "faults=stuck-clk:700",
                              "faults=stuck-data:5000", "host-stalls=every:20000,length:60,seed:4"}) {
        configure_with_bus(home, std::string(fault) + "\n");
        std::filesystem::remove(home.file("copy.d64"));
        const ToolRun run = home.run({"-a", "iec", "imgread", "8", "copy.d64", "--retries", "5"});
        EXPECT_EQ(run.status, 0) << fault << ": " << run.err;
        EXPECT_EQ(read_bytes(home.file("copy.d64")), disk) << fault;
        EXPECT_THAT(run.out, HasSubstr("r read after failed attempts")) << fault;
        EXPECT_THAT(run.out, HasSubstr(": read at attempt ")) << fault;
        EXPECT_THAT(run.out, HasSubstr("needed more than one read (r in the map)")) << fault;
        EXPECT_THAT(run.out, Not(HasSubstr("could not be read"))) << fault;
    }
    // Writing goes on over the same stalls, each sector written again after
    // a failure on the bus: the disk ends up as the image.
    const Bytes copy = read_bytes(home.file("copy.d64"));
    ASSERT_EQ(home.run({"format", "8", "other,ot"}).status, 0);
    configure_with_bus(home, "host-stalls=every:20000,length:60,seed:4\n");
    const ToolRun write = home.run({"-a", "iec", "imgwrite", "8", "copy.d64"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(read_bytes(home.file("disk.d64")), copy);

    // Without retries the first failure ends the copy, and what was read
    // is kept apart.
    configure_with_bus(home, "faults=stop:3000\n");
    std::filesystem::remove(home.file("copy.d64"));
    const ToolRun once = home.run({"-a", "iec", "imgread", "8", "copy.d64", "--retries", "0"});
    EXPECT_EQ(once.status, 1) << once.err;
    EXPECT_THAT(once.err, HasSubstr("on device 8 failed"));
    EXPECT_THAT(once.err, HasSubstr("are kept in copy.d64.partial"));
    EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64")));
}

// Stalls so frequent that transfers fail again and again: whatever a copy
// ends with, a transfer that failed is never a negative count of bytes.
TEST(ToolImaging, AFailedTransferIsNeverANegativeByteCount) {
    ToolHome home;
    configure_with_bus(home, "");
    ASSERT_EQ(home.run({"format", "8", "stalls,st"}).status, 0);
    write_bytes(home.file("image.d64"), patterned(174848, 5));
    write_bytes(home.file("file.prg"), patterned(20000, 6));
    ASSERT_EQ(home.run({"write", "8", "file.prg"}).status, 0);
    configure_with_bus(home, "host-stalls=every:5000,length:60,seed:2\n");
    for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
             {"imgread", "8", "copy.d64", "--retries", "1"},
             {"imgwrite", "8", "image.d64"},
             {"read", "8", "file", "copy.prg"},
             {"write", "8", "file.prg", "again"}}) {
        std::vector<std::string> over_wires{"-a", "iec"};
        over_wires.insert(over_wires.end(), command.begin(), command.end());
        const ToolRun run = home.run(over_wires);
        EXPECT_EQ(run.status, 1) << command[0] << ": " << run.err;
        EXPECT_THAT(run.out + run.err, Not(::testing::ContainsRegex("-[0-9]+ (of|bytes)"))) << command[0];
    }
}

} // namespace
} // namespace vestrik::tool::testing

// imgread --fast and --g64 end to end: the tool, the library's drive
// programs and the chip-level 1541 of the simulated bus (kind=1541-chip).
// --fast gives what the standard imgread gives, byte for byte, image and
// report alike; a G64 read of a disk mounted again reads as the disk; a
// G64 with unusual tracks comes back as it is; a host that looks away only
// slows the read; drives that cannot run the programs are refused.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "media/g64.h"
#include "tool_runner.h"
#include "build_tree.h"

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

using vestrik::testing::build_dir;

constexpr int sectors_of(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }
int sectors_to(int tracks) {
    int total = 0;
    for (int t = 1; t <= tracks; ++t)
        total += sectors_of(t);
    return total;
}
std::size_t index_of(int track, int sector) { return static_cast<std::size_t>(sectors_to(track - 1) + sector); }

// The chip-level drive on image (and, with extra, more [iec] keys).
void configure_chip(ToolHome &home, const std::string &image, const std::string &extra = "") {
    home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + build_dir() +
                             "/lib/libvestrik-iec.so\nlines=sim\nkind=1541-chip\nimage=" + home.file(image).string() +
                             "\n" + extra);
}

// A disk of `tracks` tracks, every block filled (a full disk: the BAM
// marks every block used), with the sample disk's header and ID.
Bytes full_disk(int tracks, unsigned seed) {
    Bytes disk(static_cast<std::size_t>(sectors_to(tracks)) * 256);
    std::mt19937 random(seed);
    for (auto &b : disk)
        b = static_cast<std::uint8_t>(random());
    std::uint8_t *bam = disk.data() + index_of(18, 0) * 256;
    std::fill(bam, bam + 256, 0);
    bam[0] = 18, bam[1] = 1, bam[2] = 0x41;
    for (int t = 1; t <= 35; ++t)
        bam[4 * t] = 0; // no block free
    const char name[] = "FULL DISK";
    std::fill(bam + 0x90, bam + 0xAB, 0xA0);
    std::copy(name, name + 9, bam + 0x90);
    bam[0xA2] = 'F', bam[0xA3] = 'D', bam[0xA5] = '2', bam[0xA6] = 'A';
    return disk;
}

struct Read {
    ToolRun run;
    Bytes image;
};

// imgread into copy.d64, with the options given.
Read imgread(const ToolHome &home, std::vector<std::string> options = {}) {
    std::filesystem::remove(home.file("copy.d64"));
    std::vector<std::string> args = {"imgread", "8", "copy.d64"};
    args.insert(args.end(), options.begin(), options.end());
    Read read{home.run(args), {}};
    if (std::filesystem::exists(home.file("copy.d64")))
        read.image = read_bytes(home.file("copy.d64"));
    return read;
}

void expect_alike(const Read &standard, const Read &fast, const std::string &name) {
    EXPECT_EQ(fast.run.status, standard.run.status) << name << ": " << fast.run.err;
    EXPECT_EQ(fast.run.out, standard.run.out) << name;
    EXPECT_EQ(fast.run.err, standard.run.err) << name;
    EXPECT_EQ(fast.image.size(), standard.image.size()) << name;
    EXPECT_TRUE(fast.image == standard.image) << name << ": the images differ";
}

TEST(ToolFastRead, GivesTheImageAndMapOfTheStandardRead) {
    ToolHome home;
    configure_chip(home, "disk.d64");
    // The error bytes of the DOS's read errors on single sectors (on track
    // 18 too), and a track without SYNC (21 on every sector).
    Bytes with_errors = full_disk(35, 3);
    with_errors.resize(with_errors.size() + static_cast<std::size_t>(sectors_to(35)), 0x01);
    const std::size_t errors = static_cast<std::size_t>(sectors_to(35)) * 256;
    const struct {
        int track, sector;
        std::uint8_t code;
    } defects[] = {{1, 0, 0x02}, {2, 20, 0x04}, {5, 7, 0x05}, {9, 3, 0x09}, {12, 11, 0x0B},
                   {18, 5, 0x05}, {18, 9, 0x0B}, {24, 18, 0x02}, {33, 16, 0x09}};
    for (const auto &d : defects) {
        with_errors[errors + index_of(d.track, d.sector)] = d.code;
        // Where no header is found (20) a drive has no bytes of the sector:
        // its block read hands out what its buffer held before (here the
        // image's bytes), the fast read zeros. The image holds zeros there.
        if (d.code == 0x02)
            std::fill_n(with_errors.begin() + static_cast<std::ptrdiff_t>(index_of(d.track, d.sector) * 256), 256, 0);
    }
    for (int s = 0; s < sectors_of(28); ++s)
        with_errors[errors + index_of(28, s)] = 0x03;
    const struct {
        const char *name;
        Bytes disk;
    } disks[] = {
        {"sample disk", read_bytes(build_dir() + "/share/vestrik/sample.d64")},
        {"40 tracks", full_disk(40, 1)},
        {"full disk", full_disk(35, 2)},
        {"error bytes", with_errors},
    };
    for (const auto &d : disks) {
        write_bytes(home.file("disk.d64"), d.disk);
        const Read standard = imgread(home);
        const Read fast = imgread(home, {"--fast"});
        expect_alike(standard, fast, d.name);
        if (std::string(d.name) != "error bytes") {
            EXPECT_EQ(fast.run.status, 0) << d.name << ": " << fast.run.err;
            EXPECT_TRUE(fast.image == d.disk) << d.name;
        }
    }
    // The error disk: every defect in the map as the standard read has it.
    write_bytes(home.file("disk.d64"), with_errors);
    const Read fast = imgread(home, {"--fast"});
    EXPECT_EQ(fast.run.status, 1);
    EXPECT_THAT(fast.run.out, HasSubstr("track 28 sector 0: 21,read error,28,00"));
    EXPECT_THAT(fast.run.out, HasSubstr("track 12 sector 11: 29,disk id mismatch,12,11"));
    EXPECT_THAT(fast.run.out, HasSubstr("track 9 sector 3: 27,read error,09,03"));
}

// A host that looks away for a while only slows the transfer; one that
// stays away longer than the drive program waits makes the program give up
// and return to the DOS, and the reader starts it again: the same image.
TEST(ToolFastRead, AHostThatLooksAwayGetsTheSameImage) {
    ToolHome home;
    const Bytes disk = full_disk(35, 4);
    write_bytes(home.file("disk.d64"), disk);
    for (const char *stalls : {"host-stalls=every:100000,length:2000,seed:2\n",
                               "host-stalls=every:400000,length:900000,seed:5\n"}) {
        configure_chip(home, "disk.d64", stalls);
        const Read fast = imgread(home, {"--fast"});
        EXPECT_EQ(fast.run.status, 0) << stalls << fast.run.err;
        EXPECT_TRUE(fast.image == disk) << stalls;
        EXPECT_THAT(fast.run.out, ::testing::Not(HasSubstr("error map"))) << stalls;
    }
    // The drive is the DOS's again afterwards.
    configure_chip(home, "disk.d64");
    const ToolRun status = home.run({"status", "8"});
    EXPECT_EQ(status.status, 0) << status.err;
}

TEST(ToolFastRead, DrivesThatRunNoProgramAreRefused) {
    ToolHome home;
    // The virtual drive: a 1541 by its identification, but it runs no code.
    home.configure();
    ASSERT_EQ(home.run({"format", "8", "plain,pl"}).status, 0);
    for (const char *option : {"--fast", "--g64"}) {
        const ToolRun run = home.run({"imgread", "8", "copy.img", option});
        EXPECT_EQ(run.status, 1) << option << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("did not start the program")) << option;
        EXPECT_THAT(run.err, HasSubstr(std::string("try: imgread without ") + option)) << option;
        EXPECT_FALSE(std::filesystem::exists(home.file("copy.img"))) << option;
    }
    // A 1581 is no drive for them at all.
    home.configure("model=1581\n");
    write_bytes(home.file("disk.d64"), Bytes(819200, 0));
    const ToolRun run = home.run({"imgread", "8", "copy.d81", "--fast"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr("needs a drive that runs the library's 6502 program"));
}

// A D64 read as a G64 and mounted again reads as the D64.
TEST(ToolG64, ADiskReadAsG64ReadsBackAsTheDisk) {
    ToolHome home;
    const Bytes disk = read_bytes(build_dir() + "/share/vestrik/sample.d64");
    write_bytes(home.file("disk.d64"), disk);
    configure_chip(home, "disk.d64");
    const ToolRun g64 = home.run({"imgread", "8", "disk.g64", "--g64"});
    ASSERT_EQ(g64.status, 0) << g64.err;
    EXPECT_THAT(g64.out, HasSubstr("read 35 tracks from device 8 into disk.g64, a G64 image"));
    configure_chip(home, "disk.g64");
    const Read back = imgread(home);
    EXPECT_EQ(back.run.status, 0) << back.run.err;
    EXPECT_TRUE(back.image == disk);
}

// A G64 with a track longer than the DOS writes, one shorter, SYNCs longer
// and shorter than the DOS's, and a sector whose data checksum is wrong is
// read back as it is, track for track.
TEST(ToolG64, UnusualTracksComeBackAsTheyAre) {
    ToolHome home;
    Bytes disk = full_disk(35, 6);
    disk.resize(disk.size() + static_cast<std::size_t>(sectors_to(35)), 0x01);
    disk[static_cast<std::size_t>(sectors_to(35)) * 256 + index_of(7, 4)] = 0x05; // bad data checksum
    std::string why;
    auto image = media::g64_from_d64(disk, &why);
    ASSERT_TRUE(image) << why;
    auto &longer = *image->positions[2 * (3 - 1)];
    longer.bytes.insert(longer.bytes.end(), 200, 0x55); // track 3: 7892 bytes, a slow drive's
    auto &shorter = *image->positions[2 * (20 - 1)];    // track 20: 60 bytes less of its last gap
    ASSERT_TRUE(std::all_of(shorter.bytes.end() - 60, shorter.bytes.end(), [](std::uint8_t b) { return b == 0x55; }));
    shorter.bytes.resize(shorter.bytes.size() - 60);
    auto &syncs = *image->positions[2 * (33 - 1)]; // track 33: a SYNC of 12 bytes, one of 3
    ASSERT_EQ(syncs.bytes[0], 0xFF);
    syncs.bytes.insert(syncs.bytes.begin(), 7, 0xFF);
    const auto second = std::find(syncs.bytes.begin() + 12, syncs.bytes.end(), 0xFF);
    ASSERT_TRUE(second != syncs.bytes.end() && second[4] == 0xFF);
    syncs.bytes.erase(second, second + 2);
    syncs.bytes.insert(syncs.bytes.end(), 5, 0x55);
    const auto file = media::write_g64(*image, &why);
    ASSERT_TRUE(file) << why;
    write_bytes(home.file("odd.g64"), *file);
    configure_chip(home, "odd.g64");
    const ToolRun run = home.run({"imgread", "8", "back.g64", "--g64"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto back = media::read_g64(read_bytes(home.file("back.g64")), &why);
    ASSERT_TRUE(back) << why;
    for (int track = 1; track <= 35; ++track)
        EXPECT_TRUE(back->track(track) && *back->track(track) == *image->track(track)) << "track " << track;
    EXPECT_EQ(back->track(3)->bytes.size(), 7892u);
    EXPECT_EQ(back->track(20)->bytes.size(), 7142u - 60);
}

} // namespace
} // namespace vestrik::tool::testing

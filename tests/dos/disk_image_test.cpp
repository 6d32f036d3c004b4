// The disk image layer directly on D64 images: geometry, the allocator's
// layout, name patterns, and BAM, directory and chains staying consistent
// under random use. disk_formats_test.cpp covers the other kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <unistd.h>

#include "dos/directory.h"
#include "dos/drive.h"
#include "dos/status.h"
#include "media/disk_image.h"

namespace vestrik::dos {
namespace {

// The size alone decides the geometry: 256 bytes a sector, plus one byte a sector when error
// information follows. So 683 sectors make 683 * 256 = 174848 bytes, and 174848 + 683 = 175531
// with error bytes.
struct SizeCase {
    std::size_t size;
    int tracks;
    bool error_bytes;
    int sectors;
};

TEST(VdriveDiskImage, Geometries) {
    for (const SizeCase &c : {SizeCase{174848, 35, false, 683}, SizeCase{175531, 35, true, 683},
                              SizeCase{196608, 40, false, 768}, SizeCase{197376, 40, true, 768},
                              SizeCase{205312, 42, false, 802}, SizeCase{206114, 42, true, 802}}) {
        auto image = DiskImage::from_bytes(std::vector<uint8_t>(c.size));
        ASSERT_TRUE(image) << c.size;
        EXPECT_EQ(image->tracks(), c.tracks);
        EXPECT_EQ(image->has_error_bytes(), c.error_bytes);
        EXPECT_EQ(image->total_sectors(), c.sectors);
    }
    // One byte off in either direction is refused, not rounded to the nearest geometry.
    for (std::size_t size : {0u, 174847u, 174849u, 205311u, 1000000u})
        EXPECT_FALSE(DiskImage::from_bytes(std::vector<uint8_t>(size))) << size;
}

TEST(VdriveDiskImage, SectorsPerTrackAndValidity) {
    // Tracks at the edges of the four zones, and the two numbers just outside a 40-track disk,
    // which have 0 sectors. The zones add up to the 683 sectors of 35 tracks: 17 * 21 + 7 * 19 + 6
    // * 18 + 5 * 17.
    const std::pair<int, int> zones[] = {{1, 21}, {17, 21}, {18, 19}, {24, 19}, {25, 18}, {30, 18}, {31, 17}, {40, 17}, {41, 0}, {0, 0}};
    for (const auto &[track, sectors] : zones)
        EXPECT_EQ(geometry::find(geometry::Kind::d64, 40)->sectors_in(track), sectors) << track;
    const DiskImage image = DiskImage::blank(geometry::standard(geometry::Kind::d64), false);
    // Tracks count from 1 and sectors from 0, so 16 is the last of track 35's 17 sectors, and 19
    // is one past the end of track 18.
    EXPECT_TRUE(image.valid(35, 16));
    EXPECT_FALSE(image.valid(36, 0));
    EXPECT_FALSE(image.valid(18, 19));
    EXPECT_FALSE(image.valid(1, -1));
}

// How many sectors the allocator steps ahead from one block of a file to the next on the same
// track.
constexpr int interleave_1541 = 10;

// An empty formatted disk without going through a drive: a fresh block map and one directory
// sector. The free count leaves out the 19 sectors of track 18, hence 683 - 19 = 664 on 35 tracks
// and 768 - 19 = 749 on 40.
DiskImage formatted(int tracks) {
    DiskImage image = DiskImage::blank(*geometry::find(geometry::Kind::d64, tracks), false);
    image.fresh_map();
    // In the last sector of a chain the second byte gives the last byte in use; 0xFF means the
    // sector is used to its end.
    image.sector({18, 1})[1] = 0xFF;
    return image;
}

TEST(VdriveDiskImage, FilesStartNearTheDirectoryAndInterleave) {
    DiskImage image = formatted(35);
    // A block carries 254 bytes of data behind its two link bytes, so this fills exactly four
    // blocks, with no fifth for a remainder of nothing.
    std::vector<uint8_t> data(254 * 4);
    Location start;
    int blocks = 0;
    ASSERT_EQ(write_chain(image, data, interleave_1541, &start, &blocks).code, ok);
    EXPECT_EQ(blocks, 4);
    std::vector<Location> chain;
    ASSERT_EQ(follow_chain(image, start, &chain, nullptr).code, ok);
    // Past the end of the track the DOS wraps to one sector below the
    // remainder: 20 + 10 = 30 becomes 30 - 21 - 1 = 8.
    const std::vector<Location> expected{{17, 0}, {17, 10}, {17, 20}, {17, 8}};
    EXPECT_EQ(chain, expected);
    // The 664 of a fresh disk less the four blocks written.
    EXPECT_EQ(image.blocks_free(), 660);
}

TEST(VdriveDiskImage, ChainRoundTripAndRelease) {
    DiskImage image = formatted(40);
    // Needs 119 blocks: 118 full ones hold 29972 bytes and the last just 28, so the round trip
    // also checks that the end of a partly filled block is kept.
    std::vector<uint8_t> data(30000);
    // The pattern repeats after 256 bytes but a block holds 254, so neighbouring blocks differ and
    // a swapped pair would show.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    Location start;
    int blocks = 0;
    ASSERT_EQ(write_chain(image, data, interleave_1541, &start, &blocks).code, ok);
    std::vector<Location> chain;
    std::vector<uint8_t> back;
    ASSERT_EQ(follow_chain(image, start, &chain, &back).code, ok);
    EXPECT_EQ(back, data);
    EXPECT_EQ(static_cast<int>(chain.size()), blocks);
    release_chain(image, chain);
    // Back to the count of a fresh 40-track disk, so the release gave back each block of the
    // chain.
    EXPECT_EQ(image.blocks_free(), 749);
}

TEST(VdriveDiskImage, TooLargeAllocatesNothing) {
    DiskImage image = formatted(35);
    Location start;
    int blocks = 0;
    // One block more than the 664 free. The write must fail as a whole: blocks taken before the
    // space ran out would be lost, with no file to own them.
    EXPECT_EQ(write_chain(image, std::vector<uint8_t>(665 * 254), interleave_1541, &start, &blocks).code, disk_full);
    EXPECT_EQ(image.blocks_free(), 664);
}

// A star ends the comparison, so what follows it is ignored and "A*Z" matches "AB". A question
// mark stands for exactly one character, so it does not match an empty name or a missing letter.
TEST(VdriveDirectory, NamePatterns) {
    struct Case {
        const char *pattern, *name;
        bool match;
    };
    for (const Case &c : {Case{"ABC", "ABC", true}, Case{"ABC", "ABCD", false}, Case{"ABCD", "ABC", false},
                          Case{"A*", "A", true}, Case{"A*", "ANYTHING", true}, Case{"*", "", true},
                          Case{"A?C", "ABC", true}, Case{"A?C", "AC", false}, Case{"A*Z", "AB", true},
                          Case{"?", "", false}, Case{"", "", true}})
        EXPECT_EQ(name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The second argument is the version text, which appears only in message 73; the other codes
// ignore the "X". Track and sector are padded to two digits.
TEST(VdriveStatus, Texts) {
    EXPECT_EQ(format_status({ok, 0, 0}, "X"), "00, OK,00,00");
    EXPECT_EQ(format_status({files_scratched, 3, 0}, "X"), "01, FILES SCRATCHED,03,00");
    EXPECT_EQ(format_status({illegal_track_or_sector, 36, 1}, "X"), "66,ILLEGAL TRACK OR SECTOR,36,01");
    EXPECT_EQ(format_status({dos_version, 0, 0}, "CBM DOS V2.6 1541"), "73,CBM DOS V2.6 1541,00,00");
    for (int code : {0, 1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 60, 61, 62, 63, 64, 65, 66, 67,
                     70, 71, 72, 74})
        EXPECT_STRNE(status_text(code), "") << code;
}

// Talks to a Drive object the way the library does, without the library.
class DirectDrive {
public:
    explicit DirectDrive(const std::string &image) : drive_(settings(image)) {}
    // Static because the constructor calls it to build drive_, before the object is complete.
    static DriveSettings settings(const std::string &image) {
        DriveSettings s;
        s.image = image;
        return s;
    }
    // Channel 15 is the command channel; the UNLISTEN marks the end of the command. The drive's
    // answer is not read, so a refused command passes silently here.
    void command(const std::string &text) {
        drive_.listen(8, 15);
        drive_.raw_write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        drive_.unlisten();
    }
    // The order is that of a real save: the name goes out between the open and the first UNLISTEN,
    // the data under a second LISTEN on the same channel, and the close finishes the file. Channel
    // 1 is the one the DOS keeps for saving.
    void save(const std::string &name, const std::vector<uint8_t> &data) {
        drive_.open(8, 1);
        drive_.raw_write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        drive_.unlisten();
        drive_.listen(8, 1);
        drive_.raw_write(data.data(), data.size());
        drive_.unlisten();
        drive_.close(8, 1);
    }
    Drive &drive() { return drive_; }

private:
    Drive drive_;
};

TEST(VdriveConsistency, RandomSavesScratchesAndReplacesKeepTheDiskSound) {
    // The process id keeps test runs at the same time from sharing one image.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vdrive-consistency-" + std::to_string(::getpid()) + ".d64"))
                                 .string();
    std::filesystem::remove(path);
    DirectDrive direct(path);
    direct.command("N:RANDOM,RA");
    ASSERT_TRUE(direct.drive().disk().ready());
    // A fixed seed gives the same sequence of operations on each run, so a failure can be
    // repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        // Only 25 names for 300 rounds, so saves often replace a file that exists. Scratches and
        // renames may also hit missing names or names already taken, and those refusals must leave
        // the disk consistent too.
        const std::string name = "F" + std::to_string(random() % 25);
        switch (random() % 4) {
        case 0:
        case 1:
            // The "@0:" asks for a replacement, which has to release the old file's blocks. Up to
            // 8999 bytes make at most 36 blocks, and an empty file is possible.
            direct.save("@0:" + name, std::vector<uint8_t>(random() % 9000, static_cast<uint8_t>(round)));
            break;
        case 2:
            direct.command("S:" + name);
            break;
        default:
            // The new name comes before the equals sign: "R:F3X=F3" turns F3 into F3X.
            direct.command("R:" + name + "X=" + name);
            break;
        }
    }
    const DiskImage &image = direct.drive().disk().image();
    std::vector<Entry> entries;
    ASSERT_EQ(read_directory(image, &entries).code, ok);
    // Every block in use belongs to exactly one owner and is allocated; every
    // allocated block has an owner.
    std::set<int> used{image.index({18, 0})};
    for (Location here{18, 1};;) {
        // The insert fails for a block seen before, which catches a sector with two owners and
        // also ends the walk if the directory chain runs in a circle.
        ASSERT_TRUE(used.insert(image.index(here)).second);
        const uint8_t *bytes = image.sector(here);
        if (bytes[0] == 0)
            break;
        // The first two bytes of a sector are the track and sector of the next; track 0, checked
        // above, ends the chain.
        here = {bytes[0], bytes[1]};
    }
    for (const auto &entry : entries) {
        std::vector<Location> chain;
        ASSERT_EQ(follow_chain(image, entry.start, &chain, nullptr).code, ok) << entry.name;
        // The block count stored in the directory entry must agree with the length of the chain
        // really on the disk.
        EXPECT_EQ(static_cast<int>(chain.size()), entry.blocks) << entry.name;
        for (const auto &block : chain)
            ASSERT_TRUE(used.insert(image.index(block)).second) << entry.name;
    }
    // Compared for each sector of the disk, so both errors show: a block in use but marked free,
    // which a later save would overwrite, and a block marked as taken that nothing owns.
    for (int t = 1; t <= image.tracks(); ++t)
        for (int s = 0; s < image.sectors_in(t); ++s)
            EXPECT_EQ(image.is_free({t, s}), !used.count(image.index({t, s}))) << t << "/" << s;
    std::filesystem::remove(path);
}

} // namespace
} // namespace vestrik::dos

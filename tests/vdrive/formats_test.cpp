// The drives beyond the 1541 through the library: each kind of disk
// formatted, filled, read, scratched and validated as its drive does it,
// with the BAM bytes, block order and statuses that drive gives.
#include "vdrive_fixture.h"

#include <fstream>
#include <tuple>

using namespace vdrive_test;

namespace {

// Where a block lies, computed from the drives' zone tables as the format
// descriptions give them, independently of the drive's own tables.
std::size_t d64_index(int track, int sector) {
    // Sums the sectors of the tracks before this one, zone by zone, and adds the sector, so 18/0
    // gives 17 * 21 = 357. All 35 tracks come to 683 blocks, the figure d71_offset puts before its
    // second side.
    int index = 0;
    for (int t = 1; t < track; ++t)
        index += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return static_cast<std::size_t>(index + sector);
}
std::size_t d71_offset(int track, int sector) {
    // Side 1 repeats the zones of side 0, so tracks 36 to 70 are looked up as 1 to 35 behind the
    // first 683 blocks: 36/0 is block 683 and 70/16 is block 1365. Unlike d64_index this gives a
    // byte offset, hence the 256.
    return 256 * (track <= 35 ? d64_index(track, sector) : 683 + d64_index(track - 35, sector));
}
// Tracks count from 1 and hold 40 sectors each, so 40/0 is block 39 * 40 = 1560.
std::size_t d81_offset(int track, int sector) { return 256 * static_cast<std::size_t>((track - 1) * 40 + sector); }
// Gives the number of blocks before a track. Tracks above 77 lie on the second side, which has the
// same zones, so the function calls itself with the track brought back to side 0: track 78 gives
// 2083 + 0.
std::size_t d80_index(int track) {
    if (track > 77)
        return 2083 + d80_index(track - 77);
    if (track <= 39)
        return static_cast<std::size_t>((track - 1) * 29);
    // Each base is the sum of the zones before it: 39 * 29 = 1131, then 14 * 27 more makes 1509,
    // 11 * 25 more makes 1784, and 13 * 23 more makes the 2083 of a whole side. A change to one
    // zone must be carried into the later bases.
    if (track <= 53)
        return static_cast<std::size_t>(1131 + (track - 40) * 27);
    if (track <= 64)
        return static_cast<std::size_t>(1509 + (track - 54) * 25);
    return static_cast<std::size_t>(1784 + (track - 65) * 23);
}
std::size_t d80_offset(int track, int sector) { return 256 * (d80_index(track) + static_cast<std::size_t>(sector)); }

// What the tests expect of one drive. The tests take their numbers from here rather than naming
// models; where they must tell the drives apart, as for the block order, they go by the track
// count.
struct Kind {
    const char *model;       // the model setting
    const char *image;       // the image file's name
    // Blocks times 256, without error bytes: 1366 * 256 = 349696 for the D71.
    std::size_t size;
    int tracks;
    // The blocks of the disk less those the DOS keeps. The D71 has 1366 less 19 each on tracks 18
    // and 53, which is 1328; the D80 has 2083 less the 29 of track 39 and two BAM blocks on track
    // 38, which is 2052.
    int blocks_free;         // on a fresh disk
    const char *dos_type;
    const char *power_on;
    int header_track;        // the header block is sector 0 of it
    // Where the disk name starts in the header block. The name takes 16 bytes, two 0xA0 follow,
    // then the id at +18, another 0xA0 at +20 and the DOS type at +21.
    int name_offset;
    int directory_track;     // the first directory block is header + 1 sector ...
    int first_directory;     // ... this sector on the directory track
    int last_sector;         // the highest sector number on the last track
    // Must stay above what the first track or side can take: 700 is more than the 664 free blocks
    // on side 0 of a D71, and 2100 more than the 2083 blocks on one side of a D82.
    int crossing_blocks;     // a file this long runs past a track and, on two-sided disks, a side
    // Eight entries fit in a directory sector. The D71 has 18 sectors for them (18/1 to 18/18), so
    // 144; the D81 has 37 (40/3 to 40/39), so 296.
    int entries;             // directory entries the disk holds
    std::size_t (*offset)(int track, int sector);
};

// GoogleTest finds this by argument lookup and prints the image name for a parameter, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.image; }

// The D71 row must stay first, because a 1571 test below takes kinds[0]. The image names must
// differ, since VdriveFreshDisk looks a row up by its name and the test names are made from them.
const Kind kinds[] = {
    {"1571", "disk.d71", 349696, 70, 1328, "2A", "73,CBM DOS V3.0 1571,00,00", 18, 0x90, 18, 1, 16, 700, 144,
     d71_offset},
    {"1581", "disk.d81", 819200, 80, 3160, "3D", "73,COPYRIGHT CBM DOS V10 1581,00,00", 40, 0x04, 40, 3, 39, 90, 296,
     d81_offset},
    {"8050 dos2.5", "disk.d80", 533248, 77, 2052, "2C", "73,CBM DOS V2.5,00,00", 39, 0x06, 39, 1, 22, 40, 224,
     d80_offset},
    {"C611", "disk.d82", 1066496, 154, 4133, "2C", "73,CBM DOS V2.7,00,00", 39, 0x06, 39, 1, 22, 2100, 224,
     d80_offset},
};

class VdriveKind : public ::testing::TestWithParam<Kind> {
protected:
    // GoogleTest sets the parameter before it builds the fixture, so GetParam() can be used in the
    // initializer.
    VdriveKind() : drive({{"image", GetParam().image}, {"model", GetParam().model}}) {}
    void SetUp() override {
        ASSERT_TRUE(drive.opened());
        // The power-on message has to be read before the first command, whose own status takes its
        // place.
        EXPECT_EQ(drive.status(), GetParam().power_on);
        // Each test of this fixture starts from this fresh disk. ASSERT stops a test here, since
        // nothing after it would mean anything without a formatted image.
        ASSERT_EQ(drive.run("N:TEST DISK,AB"), "00, OK,00,00");
    }
    Listing listing() { return parse_listing(drive.read_file("$")); }
    fs::path image() const { return drive.file(GetParam().image); }
    VirtualDrive drive;
};

TEST_P(VdriveKind, FormatMakesAFreshDiskOfTheDrivesKind) {
    const Kind &kind = GetParam();
    // Looks at the image file itself, so that the header is checked apart from the drive's own way
    // of reading it.
    const Bytes bytes = read_host_file(image());
    ASSERT_EQ(bytes.size(), kind.size);
    const Listing fresh = listing();
    EXPECT_EQ(fresh.header, std::string("\"TEST DISK       \" AB ") + kind.dos_type);
    EXPECT_TRUE(fresh.files.empty());
    EXPECT_EQ(fresh.blocks_free, kind.blocks_free);
    const uint8_t *header = bytes.data() + kind.offset(kind.header_track, 0);
    // TEST DISK has nine characters, so the padding inside the name runs on into this byte; +16 is
    // the first one behind the 16 of the name.
    EXPECT_EQ(header[kind.name_offset + 16], 0xA0);
    EXPECT_EQ(header[kind.name_offset + 18], 'A');
    EXPECT_EQ(header[kind.name_offset + 20], 0xA0);
    EXPECT_EQ(header[kind.name_offset + 21], kind.dos_type[0]);
}

TEST_P(VdriveKind, FilesRoundTripAcrossTracksAndSides) {
    const Kind &kind = GetParam();
    const Bytes one{0x42};
    // A block carries 254 data bytes beside its two link bytes. Taking 100 off leaves the last
    // block partly filled (154 bytes) while the file still counts crossing_blocks blocks.
    const Bytes crossing = pattern(static_cast<std::size_t>(kind.crossing_blocks) * 254 - 100, 7);
    ASSERT_EQ(drive.write_file("ONE", one), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("LONG,S,W", crossing, 2), "00, OK,00,00");
    // 600 bytes need three blocks (254 + 254 + 92), the 3 taken off the free count further down.
    ASSERT_EQ(drive.write_file("USER,U,W", pattern(600, 3), 3), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("ONE"), one);
    EXPECT_EQ(drive.read_file("LONG,S,R", 2), crossing);
    EXPECT_EQ(drive.read_file("USER,U,R", 3), pattern(600, 3));
    const Listing full = listing();
    ASSERT_EQ(full.files.size(), 3u);
    EXPECT_EQ(full.files[1], std::make_pair(std::string("LONG"), kind.crossing_blocks));
    EXPECT_NE(full.lines[2].find("SEQ"), std::string::npos);
    EXPECT_NE(full.lines[3].find("USR"), std::string::npos);
    EXPECT_EQ(full.blocks_free, kind.blocks_free - 1 - kind.crossing_blocks - 3);

    // Validating a sound disk changes nothing; scratching gives every block back.
    const Bytes before = read_host_file(image());
    // Validation rebuilds the BAM from the directory and the file chains. An image equal byte for
    // byte afterwards shows that the writes above had kept the BAM exact.
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(read_host_file(image()), before);
    EXPECT_EQ(drive.run("C:COPY=ONE,USER"), "00, OK,00,00");
    // Two source names make the copy join them in the order given: the one byte of ONE, then the
    // 600 of USER.
    EXPECT_EQ(drive.read_file("COPY"), [&] {
        Bytes joined = one;
        const Bytes user = pattern(600, 3);
        joined.insert(joined.end(), user.begin(), user.end());
        return joined;
    }());
    EXPECT_EQ(drive.run("R:RENAMED=COPY"), "00, OK,00,00");
    // The four are ONE, LONG, USER and RENAMED. The new name counts once and COPY no longer
    // exists.
    EXPECT_EQ(drive.run("S:*"), "01, FILES SCRATCHED,04,00");
    EXPECT_EQ(listing().blocks_free, kind.blocks_free);
    // Validating once more counts the blocks afresh from the now empty directory. The same free
    // count shows that scratching itself had returned the blocks, not the validation.
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(listing().blocks_free, kind.blocks_free);
}

TEST_P(VdriveKind, DirectoryTakesAsManyEntriesAsTheDriveAndThenIsFull) {
    const Kind &kind = GetParam();
    const int entries = kind.entries;
    // Each file takes one block and one entry, so the directory runs out long before the blocks
    // do. The content is the number modulo 256, which on the D81 starts again at 0 with F256.
    for (int i = 0; i < entries; ++i)
        ASSERT_EQ(drive.write_file("F" + std::to_string(i), {static_cast<uint8_t>(i)}), "00, OK,00,00") << i;
    // With blocks still free it is the directory that is full, and the drive reports that as 72
    // too.
    EXPECT_EQ(drive.write_file("ONE MORE", {1}).substr(0, 12), "72,DISK FULL");
    const Listing full = listing();
    EXPECT_EQ(static_cast<int>(full.files.size()), entries);
    // Growing the directory costs no free blocks, as its track is not in the free count. The
    // refused file has taken none either.
    EXPECT_EQ(full.blocks_free, kind.blocks_free - entries);
    // 77 is below the smallest entry count, 144, so this file exists on each kind; its entry lies
    // in the tenth directory sector, well down the chain.
    EXPECT_EQ(drive.read_file("F77"), Bytes{77});
}

TEST_P(VdriveKind, BlockCommandsFollowTheGeometry) {
    const Kind &kind = GetParam();
    std::string status;
    // The last block of the disk must be readable; one track or one sector further must give 66.
    // Together the three reads pin the geometry from both sides.
    const Bytes last = drive.read_block(kind.tracks, kind.last_sector, &status);
    EXPECT_EQ(status, "00, OK,00,00");
    EXPECT_EQ(last.size(), 256u);
    drive.read_block(kind.tracks + 1, 0, &status);
    // The refused track is reported back. It has two or three digits on these drives (71, 81, 78,
    // 155), so no leading zero is needed.
    EXPECT_EQ(status, "66,ILLEGAL TRACK OR SECTOR," + std::to_string(kind.tracks + 1) + ",00");
    drive.read_block(kind.tracks, kind.last_sector + 1, &status);
    EXPECT_EQ(status.substr(0, 3), "66,");
    // Writing a block directly leaves the BAM alone: after the B-A below the free count is down by
    // one, not two.
    EXPECT_EQ(drive.write_block(kind.tracks, kind.last_sector, pattern(256, 1)), "00, OK,00,00");
    EXPECT_EQ(drive.read_block(kind.tracks, kind.last_sector), pattern(256, 1));
    const std::string allocate = "B-A 0 " + std::to_string(kind.tracks) + " " + std::to_string(kind.last_sector);
    EXPECT_EQ(drive.run(allocate), "00, OK,00,00");
    EXPECT_EQ(listing().blocks_free, kind.blocks_free - 1);
    // The second attempt finds the block taken. The track and sector that follow in the message
    // are left out of the comparison.
    EXPECT_EQ(drive.run(allocate).substr(0, 11), "65,NO BLOCK");
}

TEST_P(VdriveKind, AnUnknownVersionByteRefusesWrites) {
    const Kind &kind = GetParam();
    Bytes bytes = read_host_file(image());
    // Byte 2 of the header block holds the version: 'A' on the 1571, 'D' on the 1581, 'C' on the
    // 8050 and 8250.
    bytes[kind.offset(kind.header_track, 0) + 2] = 'Z';
    write_host_file(image(), bytes);
    // Makes the drive read the changed header, since the image was altered behind its back.
    ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    EXPECT_EQ(drive.write_file("NEW", {1}).substr(0, 3), "73,");
    EXPECT_EQ(drive.run("S:*").substr(0, 3), "73,");
    // Neither the write nor the scratch may leave a trace, not even a directory entry begun and
    // given up.
    EXPECT_EQ(read_host_file(image()), bytes);
    // Formatting writes a new header and so is allowed.
    EXPECT_EQ(drive.run("N:AGAIN,CD"), "00, OK,00,00");
    EXPECT_EQ(drive.write_file("NEW", {1}), "00, OK,00,00");
}

TEST_P(VdriveKind, BrokenImagesGiveAStatus) {
    const Kind &kind = GetParam();
    // 3000 bytes make a chain of 12 blocks, so the first block holds a real link for the damages
    // below to break.
    ASSERT_EQ(drive.write_file("FILE", pattern(3000, 1)), "00, OK,00,00");
    const Bytes sound = read_host_file(image());
    const std::size_t directory = kind.offset(kind.directory_track, kind.first_directory);
    // A directory entry has its type here, the first block's track one byte on and its sector two
    // bytes on.
    const std::size_t entry = directory + 2; // the first entry's type byte
    const std::size_t first_block = kind.offset(sound[entry + 1], sound[entry + 2]);
    // The first track number past the end; at most 155, so it fits in a byte.
    const auto beyond = static_cast<uint8_t>(kind.tracks + 1);
    // One byte to change and what the drive must then say. An empty file_status skips reading the
    // file and validating, for the cases where the directory itself is broken.
    struct Damage {
        std::size_t at;
        uint8_t value;
        const char *file_status; // reading the file
        const char *list_status; // reading "$"
    };
    // Damage to a file leaves the listing at 00, because listing reads the entries and not the
    // file chains. last_sector + 30 is at least 46, beyond the longest track of each kind.
    const Damage damages[] = {
        {entry + 1, beyond, "66,", "00,"},                        // a file starting off the disk
        {entry + 2, static_cast<uint8_t>(kind.last_sector + 30), "66,", "00,"}, // ... beyond its track
        {first_block, beyond, "66,", "00,"},                      // a link off the disk
        {first_block, sound[entry + 1], "66,", "00,"},            // (with the next byte) a loop
        {directory, static_cast<uint8_t>(kind.directory_track), "", "71,"}, // a directory in a circle
        {directory, beyond, "", "66,"},                           // a directory link off the disk
    };
    for (const Damage &damage : damages) {
        Bytes broken = sound;
        broken[damage.at] = damage.value;
        // A loop needs both link bytes: with the sector set too, the first block points at itself.
        // The test on the value keeps this off the case before, which changes the same byte to a
        // track off the disk.
        if (damage.at == first_block && damage.value == sound[entry + 1])
            broken[first_block + 1] = sound[entry + 2];
        // Likewise the first directory block is made its own successor.
        if (damage.at == directory && damage.value == kind.directory_track)
            broken[directory + 1] = static_cast<uint8_t>(kind.first_directory);
        write_host_file(image(), broken);
        ASSERT_EQ(drive.run("I"), "00, OK,00,00");
        if (*damage.file_status) {
            drive.read_file("FILE");
            EXPECT_EQ(drive.status().substr(0, 3), damage.file_status) << damage.at;
            // Validation follows the file chains, so it meets the same fault as reading did. The
            // comparison at the end of the loop shows that it then leaves the image as it was.
            EXPECT_EQ(drive.run("V").substr(0, 3), "66,") << damage.at;
        }
        drive.read_file("$");
        EXPECT_EQ(drive.status().substr(0, 3), damage.list_status) << damage.at;
        // Nothing the drive refused changed the file.
        EXPECT_EQ(read_host_file(image()), broken) << damage.at;
    }
    // A file of another size than any kind's is no disk at all.
    write_host_file(image(), Bytes(kind.size - 1));
    // One byte short of a proper size matches no layout, so the drive has no disk to initialize.
    EXPECT_EQ(drive.run("I"), "74,DRIVE NOT READY,00,00");
}

// The blocks of a file's chain as the image holds them.
std::vector<std::pair<int, int>> chain_of(const Kind &kind, const Bytes &image, int track, int sector) {
    std::vector<std::pair<int, int>> chain;
    // A link track of 0 marks the last block, whose second byte is a length and not a sector. The
    // limit of 5000 is above the 4166 blocks of the largest image, so a looping chain ends as
    // well. The links are not checked for range.
    while (track != 0 && chain.size() < 5000) {
        chain.emplace_back(track, sector);
        const std::size_t at = kind.offset(track, sector);
        track = image[at];
        sector = image[at + 1];
    }
    return chain;
}

TEST_P(VdriveKind, NewFilesTakeBlocksInTheOrderOfTheDrivesDos) {
    const Kind &kind = GetParam();
    // 22 full blocks are one more than track 17 of a D71 holds, so the order also shows the step
    // to the next track.
    ASSERT_EQ(drive.write_file("FIRST", pattern(254 * 22, 2)), "00, OK,00,00");
    const Bytes bytes = read_host_file(image());
    const std::size_t entry = kind.offset(kind.directory_track, kind.first_directory) + 2;
    const auto chain = chain_of(kind, bytes, bytes[entry + 1], bytes[entry + 2]);
    ASSERT_EQ(chain.size(), 22u);
    using Block = std::pair<int, int>;
    // A step past the last sector wraps and takes one more off: on the D71 18 + 6 = 24, less 21
    // and 1, gives 2, and on the D82 27 + 5 = 32, less 29 and 1, gives 2. A sector in use is
    // passed over for the next free one, as on the D82 where 1 + 5 = 6 is a BAM block and 7
    // follows.
    std::vector<Block> expected;
    if (kind.tracks == 70) // interleave 6, on to the next track inward with the sector kept
        expected = {{17, 0}, {17, 6}, {17, 12}, {17, 18}, {17, 2}, {17, 8}, {17, 14}, {17, 20}, {17, 4},
                    {17, 10}, {17, 16}, {17, 1}, {17, 7}, {17, 13}, {17, 19}, {17, 3}, {17, 9}, {17, 15},
                    {17, 5}, {17, 11}, {17, 17}, {16, 1}};
    else if (kind.tracks == 80) // interleave 1 from track 39
        for (int s = 0; s < 22; ++s)
            expected.push_back({39, s});
    else if (kind.tracks == 77) // the 8050: interleave 6 from 38/1, beside the BAM blocks 38/0 and 38/3
        expected = {{38, 1}, {38, 7}, {38, 13}, {38, 19}, {38, 25}, {38, 2}, {38, 8}, {38, 14}, {38, 20},
                    {38, 26}, {38, 4}, {38, 10}, {38, 16}, {38, 22}, {38, 28}, {38, 5}, {38, 11}, {38, 17},
                    {38, 23}, {38, 6}, {38, 12}, {38, 18}};
    else // the 8250: interleave 5, 38/6 and 38/9 also BAM blocks
        expected = {{38, 1}, {38, 7}, {38, 12}, {38, 17}, {38, 22}, {38, 27}, {38, 2}, {38, 8}, {38, 13},
                    {38, 18}, {38, 23}, {38, 28}, {38, 4}, {38, 10}, {38, 15}, {38, 20}, {38, 25}, {38, 5},
                    {38, 11}, {38, 16}, {38, 21}, {38, 26}};
    EXPECT_EQ(chain, expected);
}

// One stretch of a fresh image: the block by track and sector, the offset inside it, and the bytes
// expected from there on.
struct FreshBytes {
    const char *image;
    int track;
    int sector;
    int offset;
    // BAM stretches hold a free count and a bitmap with sector 0 in the lowest bit. For the D71 at
    // 0x48, 4 * 18, 0x11 says 17 of 19 sectors are free, and 0xFC has the bits of 18/0 and 18/1
    // cleared. The side 1 bitmaps in 53/0 have no counts; those stand in 18/0 from 0xDD.
    Bytes bytes;
};

void PrintTo(const FreshBytes &c, std::ostream *out) { *out << c.image << " " << c.track << "/" << c.sector; }

// A fresh disk's header, BAM and directory, byte for byte as its drive
// formats it (name "TEST DISK", id AB).
const FreshBytes fresh_bytes[] = {
    {"disk.d71", 18, 0, 0x00, {18, 1, 'A', 0x80, 0x15, 0xFF, 0xFF, 0x1F}},
    {"disk.d71", 18, 0, 0x48, {0x11, 0xFC, 0xFF, 0x07}},
    {"disk.d71", 18, 0, 0xA2, {'A', 'B', 0xA0, '2', 'A', 0xA0, 0xA0, 0xA0, 0xA0, 0, 0}},
    {"disk.d71", 18, 0, 0xDD, {0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15,
                               0x15, 0x15, 0x15, 0x15, 0x15, 0x00, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13,
                               0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x11, 0x11, 0x11, 0x11, 0x11}},
    {"disk.d71", 18, 1, 0x00, {0x00, 0xFF, 0x00}},
    {"disk.d71", 53, 0, 0x00, {0xFF, 0xFF, 0x1F}},
    {"disk.d71", 53, 0, 0x30, {0xFF, 0xFF, 0x1F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x07}},
    {"disk.d71", 53, 0, 0x66, {0xFF, 0xFF, 0x01, 0x00}},
    {"disk.d81", 40, 0, 0x00, {40, 3, 'D', 0x00, 'T', 'E', 'S', 'T'}},
    {"disk.d81", 40, 0, 0x14, {0xA0, 0xA0, 'A', 'B', 0xA0, '3', 'D', 0xA0, 0xA0, 0x00}},
    {"disk.d81", 40, 1, 0x00, {40, 2, 'D', 0xBB, 'A', 'B', 0xC0, 0x00, 0x00}},
    {"disk.d81", 40, 1, 0x10, {0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"disk.d81", 40, 1, 0xFA, {0x24, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"disk.d81", 40, 2, 0x00, {0x00, 0xFF, 'D', 0xBB, 'A', 'B', 0xC0, 0x00}},
    {"disk.d81", 40, 2, 0xFA, {0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"disk.d81", 40, 3, 0x00, {0x00, 0xFF, 0x00}},
    {"disk.d80", 39, 0, 0x00, {38, 0, 'C', 0x00, 0x00, 0x00, 'T'}},
    {"disk.d80", 39, 0, 0x16, {0xA0, 0xA0, 'A', 'B', 0xA0, '2', 'C', 0xA0, 0xA0, 0xA0, 0xA0, 0x00}},
    {"disk.d80", 38, 0, 0x00, {38, 3, 'C', 0x00, 1, 51, 0x1D, 0xFF, 0xFF, 0xFF, 0x1F}},
    {"disk.d80", 38, 0, 0xBF, {0x1B, 0xF6, 0xFF, 0xFF, 0x1F, 0x1B, 0xFC, 0xFF, 0xFF, 0x1F, 0x1B, 0xFF, 0xFF, 0xFF, 0x07}},
    {"disk.d80", 38, 3, 0x00, {39, 1, 'C', 0x00, 51, 78}},
    {"disk.d80", 38, 3, 0x15, {0x19, 0xFF, 0xFF, 0xFF, 0x01}},
    {"disk.d80", 38, 3, 0x4C, {0x17, 0xFF, 0xFF, 0x7F, 0x00}},
    {"disk.d80", 39, 1, 0x00, {0x00, 0xFF, 0x00}},
    {"disk.d82", 38, 0, 0xBF, {0x19, 0xB6, 0xFD, 0xFF, 0x1F}},
    {"disk.d82", 38, 3, 0x00, {38, 6, 'C', 0x00, 51, 101}},
    {"disk.d82", 38, 6, 0x00, {38, 9, 'C', 0x00, 101, 151}},
    {"disk.d82", 38, 9, 0x00, {39, 1, 'C', 0x00, 151, 155, 0x17, 0xFF, 0xFF, 0x7F, 0x00}},
    {"disk.d82", 38, 9, 0x15, {0x17, 0xFF, 0xFF, 0x7F, 0x00, 0x00}},
};

class VdriveFreshDisk : public ::testing::TestWithParam<FreshBytes> {};

TEST_P(VdriveFreshDisk, HoldsTheBytesItsDriveFormats) {
    const FreshBytes &c = GetParam();
    // The row gives the model setting and the offset function. A name missing from kinds leaves
    // this null, and the ASSERT stops before it is used.
    const Kind *kind = nullptr;
    for (const Kind &k : kinds)
        if (std::string(k.image) == c.image)
            kind = &k;
    ASSERT_NE(kind, nullptr);
    VirtualDrive drive({{"image", c.image}, {"model", kind->model}});
    ASSERT_EQ(drive.run("N:TEST DISK,AB"), "00, OK,00,00");
    const Bytes bytes = read_host_file(drive.file(c.image));
    ASSERT_EQ(bytes.size(), kind->size);
    // A signed type, because it is added to an iterator.
    const auto at = static_cast<std::ptrdiff_t>(kind->offset(c.track, c.sector) + static_cast<std::size_t>(c.offset));
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + static_cast<std::ptrdiff_t>(c.bytes.size())), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, VdriveFreshDisk, ::testing::ValuesIn(fresh_bytes));

TEST(Vdrive1571, FilesPassOverTrack53AndTheDirectoryGrowsWithInterleave3) {
    VirtualDrive drive({{"image", "disk.d71"}, {"model", "1571"}});
    ASSERT_EQ(drive.run("N:SIDES,S2"), "00, OK,00,00");
    // Side 0 (664 blocks), tracks 36-52 (357 blocks), and 10 more.
    const Bytes data = pattern(254 * (664 + 357 + 10), 4);
    ASSERT_EQ(drive.write_file("BIG", data), "00, OK,00,00");
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(drive.write_file("F" + std::to_string(i), {1}), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("BIG"), data);
    // The row for the D71, the first in the table.
    const Kind &kind = kinds[0];
    const Bytes bytes = read_host_file(drive.file("disk.d71"));
    // BIG was written first on the fresh disk, so its entry is the first in 18/1.
    const std::size_t entry = kind.offset(18, 1) + 2;
    const auto chain = chain_of(kind, bytes, bytes[entry + 1], bytes[entry + 2]);
    ASSERT_EQ(chain.size(), 664u + 357u + 10u);
    int on_53 = 0, on_54 = 0;
    for (const auto &[track, sector] : chain) {
        on_53 += track == 53;
        on_54 += track == 54;
    }
    // Track 53 holds the BAM of side 1, so the last ten blocks must go from track 52 straight to
    // 54.
    EXPECT_EQ(on_53, 0);
    EXPECT_EQ(on_54, 10);
    // Blocks count from 0, so 663 is the last of the 664 on side 0. The chain ends that side on
    // its outermost track before it turns to side 1.
    EXPECT_EQ(chain[663].first, 35);
    EXPECT_EQ(chain[664].first, 36) << "side 1 follows side 0";
    // 18 files fill three directory sectors: 18/1, 18/4, 18/7.
    const auto directory = chain_of(kind, bytes, 18, 1);
    EXPECT_EQ(directory, (std::vector<std::pair<int, int>>{{18, 1}, {18, 4}, {18, 7}}));
    // 1031 blocks for BIG and one for each of the 17 small files leave 280.
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 1328 - 1031 - 17);
}

TEST(Vdrive1571, ReadsAndWritesSingleSidedDisks) {
    TemporaryDirectory place;
    const std::string path = (place.path() / "disk.d64").string();
    {
        // The inner scope ends the first drive before the second opens the same image.
        VirtualDrive maker({{"image", path}, {"model", "1541-II"}});
        ASSERT_EQ(maker.run("N:ONE SIDE,OS"), "00, OK,00,00");
        ASSERT_EQ(maker.write_file("OLD", {1, 2}), "00, OK,00,00");
    }
    VirtualDrive drive({{"image", path}, {"model", "1571"}});
    EXPECT_EQ(drive.read_file("OLD"), (Bytes{1, 2}));
    ASSERT_EQ(drive.write_file("NEW", {3}), "00, OK,00,00");
    // Still 683 * 256 bytes: writing a file in a 1571 does not turn the image into a two-sided
    // one.
    EXPECT_EQ(read_host_file(path).size(), 174848u);
    // A fresh single-sided disk has 664 blocks free, and OLD and NEW take one each.
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 662);
    // A full format makes it a double-sided disk, as the 1571 formats both sides.
    ASSERT_EQ(drive.run("N:BOTH SIDES,BS"), "00, OK,00,00");
    EXPECT_EQ(read_host_file(path).size(), 349696u);
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 1328);
}

// A drive model, an image it does not take, and the model that makes such an image.
struct Refusal {
    const char *model;
    const char *image; // made by a drive of its own kind
    const char *maker;
};

void PrintTo(const Refusal &c, std::ostream *out) { *out << c.image << " in " << c.model; }

const Refusal refusals[] = {
    {"1541-II", "disk.d81", "1581"}, {"1541-II", "disk.d71", "1571"}, {"1571", "disk.d81", "1581"},
    {"1581", "disk.d64", "1541-II"}, {"8050 dos2.5", "disk.d82", "C611"}, {"1571", "disk.d80", "8050 dos2.5"},
};

class VdriveModelFit : public ::testing::TestWithParam<Refusal> {};

TEST_P(VdriveModelFit, AnImageTheModelDoesNotTakeIsRefusedWithAMessage) {
    const Refusal &c = GetParam();
    TemporaryDirectory place;
    const std::string path = (place.path() / c.image).string();
    {
        VirtualDrive maker({{"image", path}, {"model", c.maker}});
        ASSERT_EQ(maker.run("N:OTHER,OT"), "00, OK,00,00");
    }
    const Bytes made = read_host_file(path);
    VirtualDrive drive({{"image", path}, {"model", c.model}});
    // Reads away the message left from opening, whose text is not checked here, so that the next
    // status is the answer to I.
    drive.status();
    EXPECT_EQ(drive.run("I"), "74,DRIVE NOT READY,00,00");
    EXPECT_TRUE(drive.read_file("$").empty());
    EXPECT_EQ(drive.run("N:MINE,MI"), "74,DRIVE NOT READY,00,00") << "nothing is written to a refused image";
    // Compared after the attempt to format, the one command here that would have overwritten the
    // whole image.
    EXPECT_EQ(read_host_file(path), made);
    // The driver name is where the user learns of the mismatch: it must give the model set and
    // hint at the model= setting.
    const std::string name = cbm_get_driver_name_ex("vdrive");
    EXPECT_NE(name.find(std::string("set to model ") + c.model), std::string::npos) << name;
    EXPECT_NE(name.find("set model="), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Mismatches, VdriveModelFit, ::testing::ValuesIn(refusals));

// Opens each kind of image without a model and checks that the power-on message, the identified
// type and the name all follow from the image. A D82 made by a C611 comes back as 8250 dos2.7: the
// image gives the kind, not the model that made it.
TEST(VdriveModelFit, WithoutAModelSettingTheImageDecides) {
    struct Case {
        const char *maker;
        const char *image;
        const char *name;
        cbm_device_type type;
        const char *power_on;
    };
    for (const Case &c : {Case{"1571", "a.d71", "1571", DEVICE_TYPE_1571, "73,CBM DOS V3.0 1571,00,00"},
                          Case{"1581", "a.d81", "1581", DEVICE_TYPE_1581, "73,COPYRIGHT CBM DOS V10 1581,00,00"},
                          Case{"8050 dos2.5", "a.d80", "8050 dos2.5", DEVICE_TYPE_8050, "73,CBM DOS V2.5,00,00"},
                          Case{"C611", "a.d82", "8250 dos2.7", DEVICE_TYPE_8250, "73,CBM DOS V2.7,00,00"},
                          Case{"1541-II", "a.d64", "1541-II", DEVICE_TYPE_1541, "73,CBM DOS V2.6 1541,00,00"}}) {
        TemporaryDirectory place;
        const std::string path = (place.path() / c.image).string();
        {
            VirtualDrive maker({{"image", path}, {"model", c.maker}});
            ASSERT_EQ(maker.run("N:KIND,KI"), "00, OK,00,00");
        }
        VirtualDrive drive({{"image", path}});
        EXPECT_EQ(drive.status(), c.power_on) << c.image;
        // Starts as unknown so that an identification that sets nothing is noticed.
        cbm_device_type type = DEVICE_TYPE_UNKNOWN;
        const char *name = nullptr;
        ASSERT_EQ(cbm_identify(drive.handle(), device, &type, &name), 0);
        EXPECT_EQ(type, c.type) << c.image;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(drive.write_file("FILE", {1}), "00, OK,00,00");
    }
}

// No image exists yet, so the extension picks the drive: .d81 and .d71 their own kinds, .img a
// 1541. Formatting then creates a file of that kind's size.
TEST(VdriveModelFit, WithoutAModelOrAnImageTheNameDecides) {
    for (const auto &[name, size, power_on] :
         {std::tuple{"new.d81", 819200u, "73,COPYRIGHT CBM DOS V10 1581,00,00"},
          std::tuple{"new.d71", 349696u, "73,CBM DOS V3.0 1571,00,00"},
          std::tuple{"new.img", 174848u, "73,CBM DOS V2.6 1541,00,00"}}) {
        VirtualDrive drive({{"image", name}});
        EXPECT_EQ(drive.status(), power_on) << name;
        EXPECT_EQ(drive.run("N:NEW,NW"), "00, OK,00,00");
        EXPECT_EQ(read_host_file(drive.file(name)).size(), size) << name;
    }
}

// "/0:name," with the first track and sector and the length in blocks as
// bytes, then ",C".
std::string create_partition(const std::string &name, int track, int sector, int blocks) {
    std::string command = "/0:" + name + ",";
    // The length goes low byte first: 400 blocks are 0x190, sent as 0x90 and 0x01. The bytes are
    // pushed singly because they may be zero, as sector 0 is, and text handling would stop there.
    // Track and sector must fit in a byte, the length in two.
    for (int byte : {track, sector, blocks & 0xFF, blocks >> 8})
        command.push_back(static_cast<char>(byte));
    return command + ",C";
}

TEST(Vdrive1581, PartitionsAreCreatedListedEnteredAndKept) {
    VirtualDrive drive({{"image", "disk.d81"}});
    ASSERT_EQ(drive.run("N:PARTS,PA"), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("FILE", pattern(600, 1)), "00, OK,00,00");
    // Tracks 41-43, and a run that is no sub-directory (not from sector 0).
    EXPECT_EQ(drive.run(create_partition("PART", 41, 0, 120)), "00, OK,00,00");
    // Ten blocks from 50/5 are allowed as a reserved area, though /0:ODD further down cannot enter
    // them.
    EXPECT_EQ(drive.run(create_partition("ODD", 50, 5, 10)), "00, OK,00,00");
    // Tracks 60 to 62 are free, so it is the name alone that is refused.
    EXPECT_EQ(drive.run(create_partition("PART", 60, 0, 120)), "63,FILE EXISTS,00,00");
    // 42/0 lies inside PART, which covers tracks 41 to 43; the next run, 80 blocks from 39/0,
    // takes in the system track 40.
    EXPECT_EQ(drive.run(create_partition("OVER", 42, 0, 40)), "67,ILLEGAL SYSTEM T OR S,00,00");
    EXPECT_EQ(drive.run(create_partition("SYSTEM", 39, 0, 80)), "67,ILLEGAL SYSTEM T OR S,00,00");
    EXPECT_EQ(drive.run(create_partition("EMPTY", 70, 0, 0)), "77,SELECTED PARTITION ILLEGAL,00,00");

    const Listing listing = parse_listing(drive.read_file("$"));
    ASSERT_EQ(listing.files.size(), 3u);
    EXPECT_EQ(listing.files[1], std::make_pair(std::string("PART"), 120));
    EXPECT_NE(listing.lines[2].find("CBM"), std::string::npos) << listing.lines[2];
    // FILE takes three blocks, and the partitions count in full although nothing is stored in them
    // yet.
    EXPECT_EQ(listing.blocks_free, 3160 - 3 - 120 - 10);
    EXPECT_TRUE(drive.read_file("PART").empty());
    EXPECT_EQ(drive.status(), "64,FILE TYPE MISMATCH,00,00");
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 3160 - 3 - 120 - 10) << "validation keeps partitions";

    EXPECT_EQ(drive.run("/0:ODD"), "77,SELECTED PARTITION ILLEGAL,00,00");
    EXPECT_EQ(drive.run("/0:FILE"), "64,FILE TYPE MISMATCH,00,00");
    EXPECT_EQ(drive.run("/0:NONE"), "62,FILE NOT FOUND,00,00");
    // Inside: a small disk of its own, header, BAM and directory on track 41.
    EXPECT_EQ(drive.run("/0:PART"), "02,SELECTED PARTITION,41,43");
    EXPECT_EQ(drive.run("N:INNER,IN"), "00, OK,00,00");
    Listing inner = parse_listing(drive.read_file("$"));
    EXPECT_EQ(inner.header, "\"INNER           \" IN 3D");
    EXPECT_TRUE(inner.files.empty());
    // 120 blocks less the 40 of track 41, which serves as the system track in here.
    EXPECT_EQ(inner.blocks_free, 80);
    ASSERT_EQ(drive.write_file("INSIDE", pattern(5000, 2)), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("INSIDE"), pattern(5000, 2));
    EXPECT_EQ(drive.write_file("TOO BIG", pattern(80 * 254, 3)).substr(0, 12), "72,DISK FULL");
    // INSIDE needs 20 blocks (5000 / 254, rounded up). The file that did not fit, 80 blocks
    // against 60 free, has given back what it took.
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 80 - 20);
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 80 - 20);
    const Bytes image = read_host_file(drive.file("disk.d81"));
    EXPECT_EQ(image[d81_offset(41, 0) + 2], 'D');
    // The first BAM block links to the second on the partition's own track, not to track 40 of the
    // root.
    EXPECT_EQ(image[d81_offset(41, 1) + 0], 41);
    EXPECT_EQ(image[d81_offset(41, 1) + 1], 2);
    EXPECT_EQ(image[d81_offset(41, 2) + 2], 'D');
    // The root is untouched by all of it.
    EXPECT_EQ(drive.run("/"), "02,SELECTED PARTITION,01,80");
    const Listing root = parse_listing(drive.read_file("$"));
    EXPECT_EQ(root.files.size(), 3u);
    EXPECT_EQ(root.blocks_free, 3160 - 3 - 120 - 10);
    EXPECT_EQ(drive.read_file("FILE"), pattern(600, 1));
    EXPECT_EQ(drive.run("/0:PART"), "02,SELECTED PARTITION,41,43");
    EXPECT_EQ(drive.run("I"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).files.size(), 3u) << "initializing goes back to the root";
    EXPECT_EQ(drive.run("S:PART,ODD"), "01, FILES SCRATCHED,02,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 3160 - 3);
}

// A partition is made only over free blocks (the 1581's rule: 67 for a run
// over a file, another partition, blocks taken with B-A or the system
// track), and validation says where two partitions share blocks (71 at
// the first shared one), keeping both.
TEST(Vdrive1581, PartitionsNeverOverlap) {
    VirtualDrive drive({{"image", "disk.d81"}});
    ASSERT_EQ(drive.run("N:PARTS,PA"), "00, OK,00,00");
    // 400 blocks from 1/0 fill tracks 1 to 10, so 10/39 is the last block, used by a case below.
    ASSERT_EQ(drive.run(create_partition("FIRST", 1, 0, 400)), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("FILE", pattern(3000, 1)), "00, OK,00,00");
    ASSERT_EQ(drive.run("B-A:0 70 5"), "00, OK,00,00");
    struct Case {
        const char *what;
        int track, sector, blocks;
    };
    for (const Case &c : {Case{"over the first partition", 5, 0, 400}, Case{"over its last block", 10, 39, 2},
                          Case{"over a file", 39, 0, 40}, Case{"over a block taken with B-A", 70, 0, 40},
                          Case{"over the system track", 40, 0, 1}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drive.run(create_partition("OTHER", c.track, c.sector, c.blocks)), "67,ILLEGAL SYSTEM T OR S,00,00");
    }
    EXPECT_EQ(drive.read_file("FILE"), pattern(3000, 1));
    ASSERT_EQ(drive.run(create_partition("SECOND", 11, 0, 400)), "00, OK,00,00");
    // Read before the validation that follows, which frees the block taken with B-A because no
    // directory entry owns it. That is the 1 in the last sum.
    const int free_before = parse_listing(drive.read_file("$")).blocks_free;
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");

    // The second moved onto the first by a block write, as another tool
    // could leave it: validation finds the overlap at 5/0.
    Bytes directory = drive.read_block(40, 3);
    // Entries are 32 bytes long, so the third starts at 64, with its type at 2 and its first track
    // at 3. 0x85 is a closed partition entry.
    ASSERT_EQ(directory[2 + 64], 0x85); // FIRST, FILE, SECOND
    // SECOND now starts at 5/0 in place of 11/0 and covers tracks 5 to 14, while FIRST still
    // covers 1 to 10.
    directory[3 + 64] = 5;
    ASSERT_EQ(drive.write_block(40, 3, directory), "00, OK,00,00");
    EXPECT_EQ(drive.run("V"), "71,DIR ERROR,05,00");
    // Tracks 15-20 are no one's now, nor is the block B-A took; tracks 1-14
    // stay in use.
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, free_before + 240 + 1);
    EXPECT_EQ(drive.read_file("FILE"), pattern(3000, 1));
}

// The image name makes this a 1571, to which "/" is an unknown command.
TEST(Vdrive1581, OtherDrivesHaveNoPartitions) {
    VirtualDrive drive({{"image", "disk.d71"}});
    ASSERT_EQ(drive.run("N:NONE,NO"), "00, OK,00,00");
    EXPECT_EQ(drive.run("/"), "31,SYNTAX ERROR,00,00");
}

// An image may carry one byte more for each sector behind its data, in block order. Each case
// marks one sector there and follows it through a read, a write and a second read.
TEST(VdriveErrorInfo, SectorsMarkedBadReportTheirErrorOnEveryKindThatHasThem) {
    struct Case {
        const char *model;
        const char *image;
        std::size_t sectors;
        int track;
        int sector;
        // The place of the block in the image, counted from 0: 36/0 is 683, the first block of
        // side 1, and 40/0 is 39 * 40 = 1560.
        std::size_t index;
    };
    // 70/16 is the last sector of a D71, 80/39 of a D81.
    for (const Case &c : {Case{"1571", "e.d71", 1366, 70, 16, 1365}, Case{"1571", "e.d71", 1366, 36, 0, 683},
                          Case{"1581", "e.d81", 3200, 80, 39, 3199}, Case{"1581", "e.d81", 3200, 40, 0, 1560}}) {
        TemporaryDirectory place;
        const std::string path = (place.path() / c.image).string();
        {
            VirtualDrive maker({{"image", path}, {"model", c.model}});
            ASSERT_EQ(maker.run("N:ERRORS,ER"), "00, OK,00,00");
        }
        Bytes bytes = read_host_file(path);
        // Adds a 1 for each sector, the value for no error; the single 5 set next makes reading
        // that sector give status 23.
        bytes.resize(bytes.size() + c.sectors, 1);
        bytes[c.sectors * 256 + c.index] = 5;
        write_host_file(path, bytes);
        VirtualDrive drive({{"image", path}, {"model", c.model}});
        std::string status;
        drive.read_block(c.track, c.sector, &status);
        EXPECT_EQ(status, "23,READ ERROR," + std::to_string(c.track) + "," + (c.sector < 10 ? "0" : "") +
                              std::to_string(c.sector))
            << c.image;
        // Writing the sector clears its mark, so the read after it succeeds.
        EXPECT_EQ(drive.write_block(c.track, c.sector, Bytes(256, 9)), "00, OK,00,00");
        drive.read_block(c.track, c.sector, &status);
        EXPECT_EQ(status, "00, OK,00,00");
        // 256 data bytes and one error byte for each sector.
        EXPECT_EQ(read_host_file(path).size(), c.sectors * 257) << "the error bytes stay";
    }
}

// Cutting "disk." off leaves d71, d81, d80 and d82 as the test name endings. GoogleTest takes
// letters, digits and underscores there, so the dot could not stay.
INSTANTIATE_TEST_SUITE_P(EveryKind, VdriveKind, ::testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.image).substr(5); });

} // namespace

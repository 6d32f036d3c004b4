// VdriveImage files through the library: geometries, error-info bytes, damaged
// images, and how changes reach the file.
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "vdrive_fixture.h"

using namespace vdrive_test;

namespace {

// Tests how a drive and its D64 image file act on each other: bytes of the file are edited, or the
// host is made to refuse writes, and status text, file contents and image bytes are compared.
// sector_offset turns a track and sector into a byte position that edits and checks share; 18/1 is
// (17 * 21 + 1) * 256 = 91648. The usual path is load, change bytes, save, then an "I" command so
// that the drive reads the file again. VdriveImage wraps these steps for a disk with two files,
// while the parameterized suites start from zero-filled images.
constexpr std::size_t sector_offset(int track, int sector) {
    std::size_t index = 0;
    for (int t = 1; t < track; ++t)
        index += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return (index + static_cast<std::size_t>(sector)) * 256;
}

Bytes load(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void save(const fs::path &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A drive whose image file the test may edit between "I" commands.
class VdriveImage : public FormattedDrive {
protected:
    // VICTIM has to be written first: victim_start and the damage cases take it to own the first
    // entry of sector 18/1. Its 2000 bytes fill eight blocks (7 * 254 = 1778, 222 left over), a
    // chain long enough to break; BYSTANDER needs one block.
    void SetUp() override {
        FormattedDrive::SetUp();
        ASSERT_EQ(drive.write_file("VICTIM", pattern(2000, 1)), "00, OK,00,00");
        ASSERT_EQ(drive.write_file("BYSTANDER", pattern(100, 2)), "00, OK,00,00");
    }
    Bytes image() { return load(drive.file("disk.d64")); }
    // The "I" belongs to the exchange, as it makes the drive give up what it knew of the old file.
    // It must answer OK even for damaged contents, so damage shows only when a later command runs
    // into it.
    void replace(const Bytes &bytes) {
        save(drive.file("disk.d64"), bytes);
        ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    }
    // The start of VICTIM's chain, from its directory entry.
    std::pair<int, int> victim_start() {
        const Bytes bytes = image();
        // Within the sector, bytes 0 and 1 link to the next directory sector, byte 2 holds the
        // file type, bytes 3 and 4 the file's first track and sector, and the name starts at byte
        // 5.
        const std::size_t entry = sector_offset(18, 1);
        return {bytes[entry + 3], bytes[entry + 4]};
    }
};

struct GeometryCase {
    std::size_t size;
    int blocks_free;
    bool error_bytes;
};

void PrintTo(const GeometryCase &c, std::ostream *out) { *out << c.size << " bytes"; }

class VdriveGeometry : public ::testing::TestWithParam<GeometryCase> {};

// The file starts as zeros, so only its size tells the drive which geometry it has. Formatting
// must keep that size, error bytes included: 175531 is 683 sectors of 256 bytes plus 683 error
// bytes, and 197376 is 768 * 257.
TEST_P(VdriveGeometry, FormatsAndUsesEveryTrack) {
    VirtualDrive drive({{"image", "disk.d64"}});
    save(drive.file("disk.d64"), Bytes(GetParam().size, 0));
    drive.status();
    ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    ASSERT_EQ(drive.run("N:GEOMETRY,GE"), "00, OK,00,00");
    EXPECT_EQ(fs::file_size(drive.file("disk.d64")), GetParam().size);
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, GetParam().blocks_free);
    // Fill the disk: every free block must be usable.
    const Bytes all = pattern(static_cast<std::size_t>(GetParam().blocks_free) * 254, 5);
    // A block carries 254 data bytes after its two link bytes, so 664 free blocks take exactly 664
    // * 254 = 168656 bytes.
    EXPECT_EQ(drive.write_file("ALL", all), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 0);
    EXPECT_EQ(drive.read_file("ALL"), all);
    std::string status;
    // Sector 16 is the last one on track 35 and on track 40. The five extra tracks of 17 sectors
    // also explain the larger count: 664 + 5 * 17 = 749.
    drive.read_block(GetParam().blocks_free == 749 ? 40 : 35, 16, &status);
    EXPECT_EQ(status, "00, OK,00,00");
}

INSTANTIATE_TEST_SUITE_P(Sizes, VdriveGeometry,
                         ::testing::Values(GeometryCase{174848, 664, false}, GeometryCase{175531, 664, true},
                                           GeometryCase{196608, 749, false}, GeometryCase{197376, 749, true}));

struct ErrorCase {
    uint8_t code;
    const char *status;
};

void PrintTo(const ErrorCase &c, std::ostream *out) { *out << "error byte " << int(c.code); }

class VdriveErrorInfo : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(VdriveErrorInfo, MarkedSectorReadsWithItsError) {
    VirtualDrive drive({{"image", "disk.d64"}});
    save(drive.file("disk.d64"), Bytes(175531, 0));
    drive.status();
    drive.run("I");
    drive.run("N:ERRORS,ER");
    const Bytes block = pattern(256, 9);
    ASSERT_EQ(drive.write_block(3, 7, block), "00, OK,00,00");
    Bytes bytes = load(drive.file("disk.d64"));
    // The error bytes follow the sector data in the same order, one per sector. For 3/7 the index
    // is 2 * 21 + 7 = 49, so the byte lies at 174848 + 49 = 174897.
    bytes[174848 + sector_offset(3, 7) / 256] = GetParam().code;
    save(drive.file("disk.d64"), bytes);
    drive.run("I");
    std::string status;
    // The drive still hands out what it read.
    EXPECT_EQ(drive.read_block(3, 7, &status), block);
    EXPECT_EQ(status, GetParam().status);
    drive.read_block(3, 8, &status);
    EXPECT_EQ(status, "00, OK,00,00");
}

// Codes 0, 1 and 0xFF read as no error. The others listed give status number code + 18, so 2
// becomes 20 and 11 becomes 29.
INSTANTIATE_TEST_SUITE_P(Codes, VdriveErrorInfo,
                         ::testing::Values(ErrorCase{0, "00, OK,00,00"}, ErrorCase{1, "00, OK,00,00"},
                                           ErrorCase{2, "20,READ ERROR,03,07"}, ErrorCase{3, "21,READ ERROR,03,07"},
                                           ErrorCase{4, "22,READ ERROR,03,07"}, ErrorCase{5, "23,READ ERROR,03,07"},
                                           ErrorCase{6, "24,READ ERROR,03,07"}, ErrorCase{9, "27,READ ERROR,03,07"},
                                           ErrorCase{11, "29,DISK ID MISMATCH,03,07"}, ErrorCase{0xFF, "00, OK,00,00"}));

TEST_F(VdriveImage, ErrorInfoOnAFileBlockReportsAfterLoading) {
    Bytes bytes = image();
    // The 174848-byte image grows by 683 bytes of value 1, the code of a good sector, so only the
    // one set below carries an error.
    bytes.resize(175531, 1);
    const auto [track, sector] = victim_start();
    bytes[174848 + sector_offset(track, sector) / 256] = 5;
    replace(bytes);
    const Bytes loaded = drive.read_file("VICTIM");
    const Bytes expected = pattern(2000, 1);
    // The marked block's own data still arrives, and the load stops before the second block.
    ASSERT_EQ(loaded.size(), 254u);
    EXPECT_EQ(loaded, Bytes(expected.begin(), expected.begin() + 254));
    EXPECT_EQ(drive.status().substr(0, 14), "23,READ ERROR,");
}

struct Damage {
    const char *what;
    void (*apply)(Bytes &, std::pair<int, int> victim);
    const char *load_status; // prefix of the status after loading VICTIM
};

const Damage damages[] = {
    {"link to track 0 sector 5 is not an end marker beyond the disk",
     [](Bytes &b, std::pair<int, int> v) {
         // The first two bytes of a block link to the next one. A track of 0 would end the chain,
         // but 50 points off the disk, and the status repeats the link as 50,00.
         b[sector_offset(v.first, v.second)] = 50;
         b[sector_offset(v.first, v.second) + 1] = 0;
     },
     "66,ILLEGAL TRACK OR SECTOR,50,00"},
    {"sector beyond the track",
     [](Bytes &b, std::pair<int, int> v) { b[sector_offset(v.first, v.second) + 1] = 25; },
     "66,ILLEGAL TRACK OR SECTOR"},
    {"chain looping onto itself",
     [](Bytes &b, std::pair<int, int> v) {
         // The block now names itself as its successor; a reader that only followed links would go
         // round forever.
         b[sector_offset(v.first, v.second)] = static_cast<uint8_t>(v.first);
         b[sector_offset(v.first, v.second) + 1] = static_cast<uint8_t>(v.second);
     },
     "66,ILLEGAL TRACK OR SECTOR"},
    {"entry starting off the disk",
     [](Bytes &b, std::pair<int, int>) { b[sector_offset(18, 1) + 3] = 99; },
     "66,ILLEGAL TRACK OR SECTOR,99"},
};

TEST_F(VdriveImage, DamagedChainsGiveErrorsNotHangs) {
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.what);
        drive.run("N:DAMAGED,DM");
        drive.write_file("VICTIM", pattern(2000, 1));
        drive.write_file("BYSTANDER", pattern(100, 2));
        Bytes bytes = image();
        // victim_start loads the file again, which is still undamaged here: the edit is made in
        // bytes and reaches the file only through replace.
        damage.apply(bytes, victim_start());
        replace(bytes);
        drive.read_file("VICTIM");
        const std::string status = drive.status();
        EXPECT_EQ(status.substr(0, std::strlen(damage.load_status)), damage.load_status);
        // Validation refuses to build a map from a broken chain.
        EXPECT_EQ(drive.run("V").substr(0, 2), "66");
        // The rest of the disk is still usable.
        EXPECT_EQ(drive.read_file("BYSTANDER"), pattern(100, 2));
        EXPECT_EQ(drive.run("S:VICTIM"), "01, FILES SCRATCHED,01,00");
        EXPECT_EQ(drive.write_file("AFTER", pattern(3000, 3)), "00, OK,00,00");
        EXPECT_EQ(drive.read_file("AFTER"), pattern(3000, 3));
    }
}

struct DirectoryDamage {
    const char *what;
    uint8_t track, sector; // the new link of the first directory sector
    const char *status;
};

TEST_F(VdriveImage, BrokenDirectoryChainEndsTheListing) {
    for (const DirectoryDamage &damage : {DirectoryDamage{"loop", 18, 1, "71,DIR ERROR,18,01"},
                                          DirectoryDamage{"off the disk", 77, 0, "66,ILLEGAL TRACK OR SECTOR,77,00"}}) {
        SCOPED_TRACE(damage.what);
        Bytes bytes = image();
        bytes[sector_offset(18, 1)] = damage.track;
        bytes[sector_offset(18, 1) + 1] = damage.sector;
        replace(bytes);
        // The entries before the break are listed, then the error stands.
        EXPECT_EQ(parse_listing(drive.read_file("$")).files.size(), 2u);
        EXPECT_EQ(drive.status(), damage.status);
        // A new file needs a place in the directory, and the search for one meets the same break.
        // BYSTANDER can still be read because its entry comes before it.
        EXPECT_EQ(drive.write_file("NEW", pattern(10, 1)), damage.status);
        EXPECT_EQ(drive.read_file("BYSTANDER"), pattern(100, 2));
        bytes[sector_offset(18, 1)] = 0;
        bytes[sector_offset(18, 1) + 1] = 0xFF;
        replace(bytes);
    }
}

TEST_F(VdriveImage, GarbageBamNeverHandsOutUsedBlocks) {
    Bytes bytes = image();
    // Every block claimed free, counts nonsense.
    for (int i = 4; i < 144; ++i)
        bytes[sector_offset(18, 0) + static_cast<std::size_t>(i)] = 0xFF;
    replace(bytes);
    // Bytes 4 to 143 are the map's entries, four bytes for each of 35 tracks. Validation rebuilds
    // them from the files' chains and has to come before the write, which would otherwise pick its
    // 20 blocks from a map that calls VICTIM's blocks free.
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(drive.write_file("NEW", pattern(5000, 4)), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("VICTIM"), pattern(2000, 1));
    EXPECT_EQ(drive.read_file("NEW"), pattern(5000, 4));
}

TEST_F(VdriveImage, FileChangedOutsideIsReadAgainByInitialize) {
    Bytes bytes = image();
    const std::size_t entry = sector_offset(18, 1);
    bytes[entry + 5] = 'W';
    replace(bytes);
    EXPECT_EQ(drive.read_file("WICTIM"), pattern(2000, 1));
}

TEST_F(VdriveImage, FailedWriteLeavesFileAndDriveAsBefore) {
    const Bytes before = image();
    // The map and directory on track 18 start at 17 * 21 * 256 = 91392, far beyond the 4096-byte
    // limit, so the save cannot finish.
    const std::string status = under_file_size_limit(4096, [&] { return drive.write_file("LOST", pattern(10, 1)); });
    EXPECT_EQ(status, "25,WRITE ERROR,00,00");
    EXPECT_EQ(image(), before);
    EXPECT_EQ(parse_listing(drive.read_file("$")).files.size(), 2u);
    for (const auto &entry : fs::directory_iterator(drive.file("")))
        EXPECT_EQ(entry.path().string().find(".vestrik-"), std::string::npos) << "left behind";
    EXPECT_EQ(drive.write_file("KEPT", pattern(10, 1)), "00, OK,00,00");
}

// Raw block writes wait in memory until their channel closes: a host that
// refuses them then is the close's 25, never an OK.
TEST_F(VdriveImage, BlockWritesTheHostRefusesAtTheCloseAreAWriteError) {
    const Bytes before = image();
    const Bytes old_block = drive.read_block(18, 5);
    const std::string status = under_file_size_limit(4096, [&] {
        if (drive.write_block(18, 5, Bytes(256, 0x5A)) != "00, OK,00,00")
            return std::string("the block write itself failed");
        return drive.status();
    });
    EXPECT_EQ(status, "25,WRITE ERROR,00,00");
    EXPECT_EQ(image(), before);
    // The refused data is dropped, not kept for a later attempt, so the old block is read back.
    EXPECT_EQ(drive.read_block(18, 5), old_block);
    EXPECT_EQ(drive.write_block(18, 5, Bytes(256, 0x5A)), "00, OK,00,00");
    EXPECT_EQ(drive.status(), "00, OK,00,00");
    EXPECT_EQ(drive.read_block(18, 5), Bytes(256, 0x5A));

    // Whatever takes the image's lock first writes them: a failure there
    // is the close's to report all the same, and an initialize, which
    // closes the channels, reports it itself.
    const Bytes written = image();
    // Leaves a block of 0xA5 waiting on channel 2, runs between while it waits, then closes the
    // channel and returns the status. 18/5 already holds 0x5A, so a write that slipped through
    // would show in the final image comparison.
    const auto block_written_then = [&](const std::function<void()> &between) {
        return under_file_size_limit(4096, [&] {
            cbm_open(drive.handle(), device, 2, "#", 1);
            drive.command("B-P:2 0");
            const Bytes block(256, 0xA5);
            cbm_listen(drive.handle(), device, 2);
            cbm_raw_write(drive.handle(), block.data(), block.size());
            cbm_unlisten(drive.handle());
            drive.run("U2:2 0 18 5");
            between();
            cbm_close(drive.handle(), device, 2);
            return drive.status();
        });
    };
    EXPECT_EQ(block_written_then([&] { drive.read_file("$"); }), "25,WRITE ERROR,00,00");
    std::string initialized;
    block_written_then([&] { initialized = drive.run("I0"); });
    EXPECT_EQ(initialized, "25,WRITE ERROR,00,00");
    EXPECT_EQ(image(), written);
}

TEST_F(VdriveImage, WriteNeverGoesThroughWhatLiesAtTheJournalsName) {
    std::ofstream(drive.file("other")) << "keep";
    fs::create_symlink(drive.file("other"), drive.file("disk.d64.vestrik-journal"));
    EXPECT_EQ(drive.write_file("NEW", pattern(10, 1)), "00, OK,00,00");
    EXPECT_EQ(fs::file_size(drive.file("other")), 4u);
    EXPECT_FALSE(fs::is_symlink(drive.file("disk.d64")));
    EXPECT_EQ(drive.read_file("NEW"), pattern(10, 1));
}

TEST_F(VdriveImage, ChangesReachTheImageInPlace) {
    // Another name of the same file, made before: it sees every change, and
    // the file stays the one it was.
    fs::create_hard_link(drive.file("disk.d64"), drive.file("other-name.d64"));
    const auto inode = [&] {
        struct stat info {};
        ::stat(drive.file("disk.d64").c_str(), &info);
        return info.st_ino;
    };
    // Replacing the image by a renamed copy would give a new inode and leave other-name.d64 with
    // the old contents; the checks at the end tell such a save from one in place.
    const auto before = inode();
    const Bytes old = image();
    ASSERT_EQ(drive.write_block(3, 7, pattern(256, 9)), "00, OK,00,00");
    // A block write changes its 256 bytes and nothing else.
    Bytes expected = old;
    std::copy_n(pattern(256, 9).begin(), 256, expected.begin() + static_cast<std::ptrdiff_t>(sector_offset(3, 7)));
    EXPECT_EQ(image(), expected);
    ASSERT_EQ(drive.write_file("ANOTHER", pattern(3000, 3)), "00, OK,00,00");
    ASSERT_EQ(drive.run("S:BYSTANDER"), "01, FILES SCRATCHED,01,00");
    EXPECT_EQ(load(drive.file("other-name.d64")), image());
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(fs::hard_link_count(drive.file("disk.d64")), 2u);
}

TEST(VdriveDisk, ImageThatIsAPipeIsNotReadyWithoutWaiting) {
    VirtualDrive drive({{"image", "pipe.d64"}});
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // drive that opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo(drive.file("pipe.d64").c_str(), 0600), 0);
    drive.status();
    EXPECT_EQ(drive.run("I"), "74,DRIVE NOT READY,00,00");
}

// Also for root, whom permissions do not bind: the mode bits decide.
TEST(VdriveDisk, ImageWithoutWritePermissionIsProtected) {
    VirtualDrive drive({{"image", "disk.d64"}});
    drive.run("N:X,Y");
    // Only the owner's read bit stays, and the "I" makes the drive look at the file again. The
    // disk is empty, so without protection "S:*" would answer 01 with a count of 0.
    fs::permissions(drive.file("disk.d64"), fs::perms::owner_read);
    drive.run("I");
    EXPECT_EQ(drive.run("S:*"), "26,WRITE PROTECT ON,00,00");
}

} // namespace

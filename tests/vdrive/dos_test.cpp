// DOS commands through the library: the status each one leaves, and what
// they do to the disk.
#include "vdrive_fixture.h"

using namespace vdrive_test;

namespace {

// Sends DOS commands, file transfers and direct block transfers to a drive and compares the status
// text they leave, then reads the directory, files or image file to see what happened to the disk.
// Reading the status also clears it, which is why many tests on a bare VirtualDrive read it once
// to be rid of the power-on message. Tests on VdriveFormatted start with an empty disk of 664 free
// blocks and ID AB; the others bring their own image or go without one.
class VdriveFormatted : public FormattedDrive {};

TEST(VdriveDos, PowerOnMessageThenOk) {
    VirtualDrive drive;
    EXPECT_EQ(drive.status(), "73,CBM DOS V2.6 1541,00,00");
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST(VdriveDos, ResetCommandsGiveTheModelsDosText) {
    VirtualDrive drive({{"model", "1571"}});
    drive.status();
    for (const char *reset : {"UJ", "UI", "U:"}) {
        EXPECT_EQ(drive.run(reset), "73,CBM DOS V3.0 1571,00,00") << reset;
    }
    // "UI+" begins like a reset but must leave OK, so the drive has to look past the second
    // letter.
    EXPECT_EQ(drive.run("UI+"), "00, OK,00,00");
}

TEST(VdriveDos, ResetCommandIsAWholePowerOn) {
    VirtualDrive drive;
    drive.status();
    const uint8_t marks[] = {0x5A, 0xA5};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x0500, marks, 2), 2);
    // The drive moves to number 9, then resets from there.
    const uint8_t addresses[] = {0x20 + 9, 0x40 + 9};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x77, addresses, 2), 2);
    ASSERT_EQ(cbm_exec_command(drive.handle(), 9, "UJ", 2), 0);
    // Back at the configured number, with its RAM cleared.
    EXPECT_EQ(drive.status(), "73,CBM DOS V2.6 1541,00,00");
    uint8_t ram[2] = {0xFF, 0xFF};
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x0500, ram, 2), 2);
    EXPECT_EQ(ram[0], 0);
    EXPECT_EQ(ram[1], 0);
}

TEST(VdriveDos, NoImageMeansDriveNotReady) {
    VirtualDrive drive;
    drive.status();
    for (const char *command : {"I", "V", "S:X", "R:A=B", "N:NAME", "B-A 0 1 0"})
        EXPECT_EQ(drive.run(command), "74,DRIVE NOT READY,00,00") << command;
    EXPECT_TRUE(drive.read_file("$").empty());
    EXPECT_EQ(drive.status(), "74,DRIVE NOT READY,00,00");
    // The driver name says why.
    EXPECT_NE(std::string(cbm_get_driver_name_ex("vdrive")).find("no image"), std::string::npos);
}

TEST(VdriveDos, ImageOfWrongSizeIsNotReady) {
    VirtualDrive drive({{"image", "bad.d64"}});
    {
        std::ofstream(drive.file("bad.d64")) << "not a disk";
    }
    drive.run("I");
    EXPECT_EQ(drive.run("I"), "74,DRIVE NOT READY,00,00");
}

TEST(VdriveDos, FormattingCreatesAMissingImage) {
    VirtualDrive drive({{"image", "new.d64"}});
    drive.status();
    EXPECT_EQ(drive.run("S:X"), "74,DRIVE NOT READY,00,00");
    EXPECT_EQ(drive.run("N:FRESH,ID"), "00, OK,00,00");
    EXPECT_EQ(fs::file_size(drive.file("new.d64")), 174848u);
    const Listing listing = parse_listing(drive.read_file("$"));
    EXPECT_EQ(listing.header, "\"FRESH           \" ID 2A");
    // The 683 sectors less the 19 of track 18, which holds the map and directory, leave 664.
    EXPECT_EQ(listing.blocks_free, 664);
    EXPECT_TRUE(listing.files.empty());
}

struct SyntaxCase {
    const char *command;
    const char *status;
};

void PrintTo(const SyntaxCase &c, std::ostream *out) { *out << "\"" << c.command << "\""; }

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class VdriveSyntaxTest : public VdriveFormatted, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(VdriveSyntaxTest, StatusAfterCommand) { EXPECT_EQ(drive.run(GetParam().command), GetParam().status); }

// No channel is open here, so "U1:2 0 18 0" gives 70, while "U1:2 0 X" gives 30: the numbers are
// parsed before the channel is looked up. "B-A 0 18 0" asks for a block in use, and the 65 names a
// free one, 19/00, passing over the rest of track 18. "B-A 0 36 0" is refused since this disk ends
// at track 35.
INSTANTIATE_TEST_SUITE_P(
    Commands, VdriveSyntaxTest,
    ::testing::Values(SyntaxCase{"X", "31,SYNTAX ERROR,00,00"}, SyntaxCase{"HELLO", "31,SYNTAX ERROR,00,00"},
                      SyntaxCase{"I", "00, OK,00,00"}, SyntaxCase{"I0\r", "00, OK,00,00"},
                      SyntaxCase{"V", "00, OK,00,00"}, SyntaxCase{"S:NOTHING", "01, FILES SCRATCHED,00,00"},
                      SyntaxCase{"R:A=B", "62,FILE NOT FOUND,00,00"}, SyntaxCase{"C:A=B", "62,FILE NOT FOUND,00,00"},
                      SyntaxCase{"R:A*=B", "33,SYNTAX ERROR,00,00"}, SyntaxCase{"N", "34,SYNTAX ERROR,00,00"},
                      SyntaxCase{"U1:2 0 18 0", "70,NO CHANNEL,00,00"}, SyntaxCase{"B-P 9 0", "70,NO CHANNEL,00,00"},
                      SyntaxCase{"U1:2 0 X", "30,SYNTAX ERROR,00,00"},
                      SyntaxCase{"S:0123456789012345678901234567890123456789X", "32,SYNTAX ERROR,00,00"},
                      SyntaxCase{"B-A 0 1 0", "00, OK,00,00"}, SyntaxCase{"B-F 0 1 0", "00, OK,00,00"},
                      SyntaxCase{"B-A 0 18 0", "65,NO BLOCK,19,00"}, SyntaxCase{"B-A 0 36 0", "66,ILLEGAL TRACK OR SECTOR,36,00"},
                      SyntaxCase{"B-Q", "31,SYNTAX ERROR,00,00"}));

TEST_F(VdriveFormatted, SaveScratchRenameCopyValidate) {
    const Bytes one = pattern(1000, 1), two = pattern(300, 2);
    EXPECT_EQ(drive.write_file("ONE", one), "00, OK,00,00");
    EXPECT_EQ(drive.write_file("TWO,S,W", two, 3), "00, OK,00,00");
    EXPECT_EQ(drive.run("R:THREE=TWO"), "00, OK,00,00");
    EXPECT_EQ(drive.run("R:ONE=THREE"), "63,FILE EXISTS,00,00");
    EXPECT_EQ(drive.run("C:BOTH=ONE,THREE"), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("BOTH"), [&] {
        Bytes joined = one;
        joined.insert(joined.end(), two.begin(), two.end());
        return joined;
    }());
    Listing listing = parse_listing(drive.read_file("$"));
    ASSERT_EQ(listing.files.size(), 3u);
    // 1000 bytes take 4 blocks, 300 take 2, and the joined 1300 take 6 (5 * 254 = 1270, 30 left
    // over). The rename uses no blocks.
    EXPECT_EQ(listing.blocks_free, 664 - 4 - 2 - 6);
    EXPECT_EQ(drive.run("S:ONE,B*"), "01, FILES SCRATCHED,02,00");
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    listing = parse_listing(drive.read_file("$"));
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0], std::make_pair(std::string("THREE"), 2));
    EXPECT_EQ(listing.blocks_free, 662);
    EXPECT_EQ(drive.read_file("THREE,S"), two);
}

TEST_F(VdriveFormatted, ValidateFreesWhatNoFileUses) {
    // This marks a block used without a file owning it, so validation, which rebuilds the map from
    // the files, gives it back.
    EXPECT_EQ(drive.run("B-A 0 5 5"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 663);
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 664);
}

TEST_F(VdriveFormatted, ShortFormatKeepsIdAndClearsFiles) {
    drive.write_file("KEEP", pattern(10, 3));
    EXPECT_EQ(drive.run("N:RENAMED"), "00, OK,00,00");
    const Listing listing = parse_listing(drive.read_file("$"));
    EXPECT_EQ(listing.header, "\"RENAMED         \" AB 2A");
    EXPECT_TRUE(listing.files.empty());
    EXPECT_EQ(listing.blocks_free, 664);
}

TEST_F(VdriveFormatted, BlockWriteAndReadWithBufferPointer) {
    const Bytes block = pattern(256, 4);
    EXPECT_EQ(drive.write_block(1, 0, block), "00, OK,00,00");
    std::string status;
    EXPECT_EQ(drive.read_block(1, 0, &status), block);
    EXPECT_EQ(status, "00, OK,00,00");
    // Track 35 ends at sector 16, yet the answer for sector 17 is 70 and not 66: the channel is
    // checked before the address. Channel 3 is then opened so that the address checks are reached.
    EXPECT_EQ(drive.run("U1:2 0 35 17"), "70,NO CHANNEL,00,00");
    cbm_open(drive.handle(), device, 3, "#", 1);
    EXPECT_EQ(drive.run("U1:3 0 35 21"), "66,ILLEGAL TRACK OR SECTOR,35,21");
    EXPECT_EQ(drive.run("U1 3 0 0 0"), "66,ILLEGAL TRACK OR SECTOR,00,00");
    EXPECT_EQ(drive.run("UA,3,0,1,0"), "00, OK,00,00");
    cbm_close(drive.handle(), device, 3);
}

TEST_F(VdriveFormatted, BlockReadCommandHandsOutCountedBytes) {
    Bytes block(256);
    // Byte 0 counts the bytes to hand out, so B-R delivers bytes 1 to 5, the letters B to F, and
    // ends there.
    block[0] = 5;
    for (int i = 1; i <= 5; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<uint8_t>('A' + i);
    drive.write_block(2, 3, block);
    cbm_open(drive.handle(), device, 5, "#", 1);
    EXPECT_EQ(drive.run("B-R 5 0 2 3"), "00, OK,00,00");
    EXPECT_EQ(drive.talk_all(5), Bytes(block.begin() + 1, block.begin() + 6));
    cbm_close(drive.handle(), device, 5);
}

TEST_F(VdriveFormatted, DirectBufferNumbers) {
    for (unsigned char channel = 2; channel < 7; ++channel)
        EXPECT_EQ(cbm_open(drive.handle(), device, channel, "#", 1), 0);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
    cbm_open(drive.handle(), device, 7, "#", 1);
    EXPECT_EQ(drive.status(), "70,NO CHANNEL,00,00");
    // Channels 2 to 6 have taken every buffer. Channel 4, the third one opened, held buffer 2, so
    // closing it lets "#2" succeed on channel 7; channel 8 then finds that buffer taken.
    cbm_close(drive.handle(), device, 4);
    cbm_open(drive.handle(), device, 7, "#2", 2);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
    cbm_open(drive.handle(), device, 8, "#2", 2);
    EXPECT_EQ(drive.status(), "70,NO CHANNEL,00,00");
}

TEST(VdriveDos, ReadOnlyImageRefusesWrites) {
    // This directory outlives the writer, whose scope ends before the read-only drive opens the
    // same image.
    TemporaryDirectory shared;
    const std::string image = (shared.path() / "locked.d64").string();
    {
        VirtualDrive writer({{"image", image}});
        writer.run("N:LOCKED,RO");
        writer.write_file("FILE", pattern(100, 5));
    }
    VirtualDrive drive({{"image", image}, {"readonly", "yes"}});
    drive.status();
    for (const char *command : {"N:X,Y", "S:FILE", "R:A=FILE", "C:B=FILE", "V", "B-A 0 1 1"})
        EXPECT_EQ(drive.run(command), "26,WRITE PROTECT ON,00,00") << command;
    EXPECT_EQ(drive.write_file("NEW", pattern(10, 6)), "26,WRITE PROTECT ON,00,00");
    EXPECT_EQ(drive.write_block(1, 1, pattern(256, 7)), "26,WRITE PROTECT ON,00,00");
    EXPECT_EQ(drive.read_file("FILE"), pattern(100, 5));
}

TEST_F(VdriveFormatted, FullDiskReports72AndKeepsTheDisk) {
    const Bytes big = pattern(600 * 254, 8);
    EXPECT_EQ(drive.write_file("BIG", big), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 64);
    // 65 blocks do not fit in the 64 left. The file must vanish again with its entry and blocks,
    // or the 64-block file written next would find no room.
    EXPECT_EQ(drive.write_file("TOO BIG", pattern(65 * 254, 9)), "72,DISK FULL,00,00");
    const Listing listing = parse_listing(drive.read_file("$"));
    EXPECT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.blocks_free, 64);
    EXPECT_EQ(drive.write_file("FITS", pattern(64 * 254, 10)), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 0);
    EXPECT_EQ(drive.read_file("BIG"), big);
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 0);
}

TEST_F(VdriveFormatted, StreamLongerThanAnyDiskReports72) {
    // 800 blocks of data are 203200 bytes, more than the whole 174848-byte image.
    EXPECT_EQ(drive.write_file("ENDLESS", pattern(800 * 254, 11)), "72,DISK FULL,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 664);
}

TEST_F(VdriveFormatted, DirectoryGrowsBeyondOneSector) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(drive.write_file("F" + std::to_string(i), pattern(10, static_cast<unsigned>(i))), "00, OK,00,00");
    const Listing listing = parse_listing(drive.read_file("$"));
    ASSERT_EQ(listing.files.size(), 20u);
    // A directory sector holds eight 32-byte entries, so 20 files need three sectors. These lie on
    // track 18 and do not lower the free count: 664 - 20 = 644.
    EXPECT_EQ(listing.blocks_free, 644);
    EXPECT_EQ(drive.read_file("F19"), pattern(10, 19));
    // The directory's sectors follow each other at interleave 3.
    const Bytes first = drive.read_block(18, 1);
    ASSERT_EQ(first.size(), 256u);
    EXPECT_EQ(first[0], 18);
    EXPECT_EQ(first[1], 4);
}

TEST_F(VdriveFormatted, ChangesReachTheImageFile) {
    drive.write_file("PERSIST", pattern(500, 11));
    std::ifstream file(drive.file("disk.d64"), std::ios::binary);
    // The extra parentheses keep this line from being parsed as a function declaration.
    const Bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 174848u);
    // The directory sector 18/1 names the file.
    const std::size_t directory = (17 * 21 + 1) * 256;
    EXPECT_EQ(std::string(image.begin() + directory + 5, image.begin() + directory + 12), "PERSIST");
    EXPECT_FALSE(fs::exists(drive.file("disk.d64.vestrik-journal")));
}

} // namespace

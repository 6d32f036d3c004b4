// VdriveFiles through the library with the standard conventions: load and save,
// the "$" listing, names, types and modes, and the errors a drive gives.
#include "vdrive_fixture.h"

using namespace vdrive_test;

namespace {

// Saves, loads, lists and scratches files on a formatted disk of 664 free blocks and compares the
// data, the listing and the status text the drive sends back. Channel 0 loads, channel 1 saves,
// channels 2 to 14 carry data files and 15 takes commands and returns the status. Reading the
// status clears it, so each check reports on what ran since the last one. Where a drive command
// cannot produce the wanted state, a test edits directory block 18/1 directly. VdriveOpenTest adds
// two known files to the same disk and opens one name per case.
class VdriveFiles : public FormattedDrive {};

std::string two_digits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// A block holds 254 data bytes after its two link bytes, so 254 bytes fit in one block and 255
// need two. An empty file still takes one block, yet reads back as nothing. The sizes add up to
// 1+1+1+1+2+2+16 = 24 blocks, which the free count must have lost.
TEST_F(VdriveFiles, SaveAndLoadRoundTripAtBlockBoundaries) {
    for (std::size_t size : {0u, 1u, 253u, 254u, 255u, 508u, 4000u}) {
        const std::string name = "SIZE" + std::to_string(size);
        const Bytes data = pattern(size, static_cast<unsigned>(size));
        ASSERT_EQ(drive.write_file(name, data), "00, OK,00,00") << size;
        EXPECT_EQ(drive.read_file(name), data) << size;
        EXPECT_EQ(drive.status(), "00, OK,00,00");
    }
    const Listing listing = parse_listing(drive.read_file("$"));
    const std::vector<std::pair<std::string, int>> expected{{"SIZE0", 1},   {"SIZE1", 1},   {"SIZE253", 1}, {"SIZE254", 1},
                                                            {"SIZE255", 2}, {"SIZE508", 2}, {"SIZE4000", 16}};
    EXPECT_EQ(listing.files, expected);
    EXPECT_EQ(listing.blocks_free, 664 - 24);
}

TEST_F(VdriveFiles, EoiMarksTheLastByte) {
    drive.write_file("EOI", pattern(10, 1));
    const std::string name = "EOI";
    cbm_open(drive.handle(), device, 0, name.data(), name.size());
    cbm_talk(drive.handle(), device, 0);
    uint8_t byte = 0;
    // Nine of the ten bytes must arrive without EOI; reading one byte at a time shows exactly
    // where the flag changes.
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(cbm_raw_read(drive.handle(), &byte, 1), 1);
        EXPECT_EQ(cbm_get_eoi(drive.handle()), 0);
    }
    ASSERT_EQ(cbm_raw_read(drive.handle(), &byte, 1), 1);
    EXPECT_NE(cbm_get_eoi(drive.handle()), 0);
    // Clearing EOI resets only the flag. The file is still at its end, so the next read returns 0
    // bytes rather than starting again.
    cbm_clear_eoi(drive.handle());
    EXPECT_EQ(cbm_get_eoi(drive.handle()), 0);
    EXPECT_EQ(cbm_raw_read(drive.handle(), &byte, 1), 0);
    cbm_untalk(drive.handle());
    cbm_close(drive.handle(), device, 0);
}

TEST_F(VdriveFiles, FreshListingIsABasicProgram) {
    const Bytes program = drive.read_file("$");
    ASSERT_GE(program.size(), 6u);
    // The first two bytes are the load address, low byte first: 0x01, 0x04 is 0x0401, where BASIC
    // programs start on a PET.
    EXPECT_EQ(program[0], 0x01);
    EXPECT_EQ(program[1], 0x04);
    const Listing listing = parse_listing(program);
    EXPECT_EQ(listing.header, "\"TEST DISK       \" AB 2A");
    EXPECT_TRUE(listing.files.empty());
    EXPECT_EQ(listing.blocks_free, 664);
    // A BASIC program ends with a zero link word, so the last two bytes must both be 0.
    EXPECT_EQ(program[program.size() - 1], 0);
    EXPECT_EQ(program[program.size() - 2], 0);
}

TEST_F(VdriveFiles, ListingShowsTypesAndFilters) {
    drive.write_file("PROGRAM", pattern(10, 1));
    drive.write_file("SEQUENTIAL,S,W", pattern(10, 2), 2);
    drive.write_file("USER,U,W", pattern(10, 3), 4);
    drive.write_file("PLAIN,W", pattern(10, 4), 5);
    const Listing listing = parse_listing(drive.read_file("$"));
    // Six lines are the header, four files and the blocks free line, so lines[1] to lines[4] are
    // the files in the order they were written.
    ASSERT_EQ(listing.lines.size(), 6u);
    EXPECT_EQ(listing.lines[1], "   \"PROGRAM\"          PRG  ");
    EXPECT_NE(listing.lines[2].find(" SEQ "), std::string::npos);
    EXPECT_NE(listing.lines[3].find(" USR "), std::string::npos);
    // A data channel writes a sequential file unless told otherwise.
    EXPECT_NE(listing.lines[4].find(" SEQ "), std::string::npos);
    // The pattern limits the files but not their types: PROGRAM is a PRG and PLAIN a SEQ, and both
    // match P*.
    const Listing filtered = parse_listing(drive.read_file("$0:P*"));
    ASSERT_EQ(filtered.files.size(), 2u);
    EXPECT_EQ(filtered.files[0].first, "PROGRAM");
    EXPECT_EQ(filtered.files[1].first, "PLAIN");
}

struct OpenCase {
    const char *name;
    unsigned char secondary;
    const char *status;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter, so a failing case
// shows its name and channel instead of raw bytes.
void PrintTo(const OpenCase &c, std::ostream *out) { *out << "\"" << c.name << "\" on " << int(c.secondary); }

class VdriveOpenTest : public VdriveFiles, public ::testing::WithParamInterface<OpenCase> {
protected:
    // The base SetUp has to come first because both writes need its disk. EXISTING becomes a PRG
    // and DATA a SEQ, and the type mismatch cases depend on that difference.
    void SetUp() override {
        VdriveFiles::SetUp();
        ASSERT_EQ(drive.write_file("EXISTING", pattern(50, 1)), "00, OK,00,00");
        ASSERT_EQ(drive.write_file("DATA,S,W", pattern(50, 2), 2), "00, OK,00,00");
    }
};

TEST_P(VdriveOpenTest, StatusAfterOpen) {
    const std::string name = GetParam().name;
    // The result of the call is not checked, since a refused name shows up in the drive's status.
    // The status is read while the channel is still open, so the close cannot affect it.
    cbm_open(drive.handle(), device, GetParam().secondary, name.data(), name.size());
    EXPECT_EQ(drive.status(), GetParam().status);
    cbm_close(drive.handle(), device, GetParam().secondary);
}

// The channel alone can decide the result: EXISTING loads on 0 but gives 63 on 1, which writes.
// Wildcards find a file to read, while NEW* cannot name a file to create and gives 33. A missing
// name gives 34 whether the text is empty or starts at the comma. Only the @ prefix lets a write
// reuse a name that exists.
INSTANTIATE_TEST_SUITE_P(
    Names, VdriveOpenTest,
    ::testing::Values(OpenCase{"MISSING", 0, "62,FILE NOT FOUND,00,00"}, OpenCase{"EXISTING", 0, "00, OK,00,00"},
                      OpenCase{"EX*", 0, "00, OK,00,00"}, OpenCase{"EXIST?NG", 2, "00, OK,00,00"},
                      OpenCase{"0:EXISTING,P,R", 2, "00, OK,00,00"}, OpenCase{"EXISTING,S,R", 2, "64,FILE TYPE MISMATCH,00,00"},
                      OpenCase{"DATA,P", 2, "64,FILE TYPE MISMATCH,00,00"}, OpenCase{"EXISTING", 1, "63,FILE EXISTS,00,00"},
                      OpenCase{"EXISTING,P,W", 3, "63,FILE EXISTS,00,00"}, OpenCase{"NEW*", 1, "33,SYNTAX ERROR,00,00"},
                      OpenCase{"", 1, "34,SYNTAX ERROR,00,00"}, OpenCase{",P,W", 3, "34,SYNTAX ERROR,00,00"},
                      OpenCase{"MISSING,S,A", 3, "62,FILE NOT FOUND,00,00"}, OpenCase{"NEW,L,W", 3, "64,FILE TYPE MISMATCH,00,00"},
                      OpenCase{"NEW,Q", 3, "30,SYNTAX ERROR,00,00"},
                      OpenCase{"@0:EXISTING", 1, "00, OK,00,00"}));

// The old 2000 bytes took 8 blocks and the new 100 take 1. A free count of 663 therefore shows
// that all 8 went back, and the single entry that the old name was reused.
TEST_F(VdriveFiles, ReplaceWithAt) {
    drive.write_file("REPLACED", pattern(2000, 1));
    EXPECT_EQ(drive.write_file("@0:REPLACED", pattern(100, 2)), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("REPLACED"), pattern(100, 2));
    const Listing listing = parse_listing(drive.read_file("$"));
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0].second, 1);
    EXPECT_EQ(listing.blocks_free, 663);
}

TEST_F(VdriveFiles, AppendExtendsASequentialFile) {
    drive.write_file("LOG,S,W", bytes_of("FIRST "), 2);
    EXPECT_EQ(drive.write_file("LOG,S,A", bytes_of("SECOND"), 2), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("LOG,S,R", 2), bytes_of("FIRST SECOND"));
}

TEST_F(VdriveFiles, DataChannelWithoutFileSendsNothing) {
    EXPECT_TRUE(drive.talk_all(3).empty());
    EXPECT_EQ(drive.status(), "61,FILE NOT OPEN,00,00");
    cbm_listen(drive.handle(), device, 3);
    cbm_raw_write(drive.handle(), "X", 1);
    cbm_unlisten(drive.handle());
    // The status read above cleared the first 61, so this one comes from the write to channel 3.
    EXPECT_EQ(drive.status(), "61,FILE NOT OPEN,00,00");
    // The reason an open failed is not covered up by the empty read after it.
    EXPECT_TRUE(drive.read_file("NOPE", 4).empty());
    EXPECT_EQ(drive.status(), "62,FILE NOT FOUND,00,00");
}

TEST_F(VdriveFiles, RelativeFileKeepsItsSideSectors) {
    drive.write_file("REL,S,W", pattern(600, 1), 2);
    // Make it a relative file with a side sector at 19/5, as the drive
    // would have written it.
    Bytes directory = drive.read_block(18, 1);
    // 0x84 is a closed file (0x80) of type REL (4). Bytes 21 and 22 of the entry point to the
    // first side sector and byte 23 holds the record length.
    directory[2] = 0x84;
    directory[21] = 19;
    directory[22] = 5;
    directory[23] = 64;
    drive.write_block(18, 1, directory);
    Bytes side(256);
    // The link track stays 0, which marks the last block of a chain, and 0xFF says it is used to
    // its end.
    side[1] = 0xFF;
    drive.write_block(19, 5, side);
    // Allocating 19/5 succeeds once because it was free. After V has rebuilt the BAM the same
    // command must give 65, which proves that validation followed the side sector and kept it
    // allocated.
    EXPECT_EQ(drive.run("B-A 0 19 5"), "00, OK,00,00");
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(drive.run("B-A 0 19 5").substr(0, 2), "65");
    EXPECT_EQ(drive.read_file("REL", 2), pattern(600, 1));
    EXPECT_EQ(drive.run("C:COPY=REL"), "64,FILE TYPE MISMATCH,00,00");
    EXPECT_EQ(drive.run("R:RELATIVE=REL"), "00, OK,00,00");
    // The rename must leave the side sector pointer in the entry, or the scratch below could not
    // free that block and the count would stop at 663.
    EXPECT_EQ(drive.read_block(18, 1)[21], 19);
    EXPECT_EQ(drive.run("S:RELATIVE"), "01, FILES SCRATCHED,01,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, 664);
}

TEST_F(VdriveFiles, ClosingTheCommandChannelClosesFiles) {
    const std::string name = "PENDING,S,W";
    cbm_open(drive.handle(), device, 4, name.data(), name.size());
    cbm_listen(drive.handle(), device, 4);
    const Bytes data = pattern(300, 3);
    cbm_raw_write(drive.handle(), data.data(), data.size());
    cbm_unlisten(drive.handle());
    // Channel 4 is never closed itself. Closing 15 has to write out what is pending and finish the
    // entry, or the file could not be read back on channel 5.
    cbm_close(drive.handle(), device, 15);
    EXPECT_EQ(drive.read_file("PENDING", 5), data);
}

TEST_F(VdriveFiles, CommandChannelOpenNameRunsTheCommand) {
    drive.write_file("GONE", pattern(5, 1));
    // The length 6 covers just S:GONE, with no carriage return; the end of the name is enough to
    // run the command.
    cbm_open(drive.handle(), device, 15, "S:GONE", 6);
    EXPECT_EQ(drive.status(), "01, FILES SCRATCHED,01,00");
    cbm_close(drive.handle(), device, 15);
}

// Two writers of one name at once: both OPENs find the name free, so the
// second CLOSE must find the first file there. Without "@" it is refused
// (63, its blocks never taken); with "@" it replaces the first, whose
// blocks go back. Here two channels of one drive; tests/dos/ has two drives
// on one image.
TEST_F(VdriveFiles, TheSameNameWrittenTwiceAtOnceLeavesOneFile) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "@" : "plain");
        ASSERT_EQ(drive.run("N:TWICE,TW"), "00, OK,00,00");
        const std::string first_name = "SAME,S,W";
        const std::string second_name = std::string(replace ? "@0:" : "") + "SAME,S,W";
        ASSERT_EQ(cbm_open(drive.handle(), device, 2, first_name.data(), first_name.size()), 0);
        ASSERT_EQ(drive.status(), "00, OK,00,00");
        ASSERT_EQ(cbm_open(drive.handle(), device, 3, second_name.data(), second_name.size()), 0);
        ASSERT_EQ(drive.status(), "00, OK,00,00");
        const Bytes one = pattern(3000, 1), two = pattern(700, 2);
        for (const auto &[channel, data] : {std::pair<int, const Bytes *>{2, &one}, {3, &two}}) {
            cbm_listen(drive.handle(), device, static_cast<unsigned char>(channel));
            cbm_raw_write(drive.handle(), data->data(), data->size());
            cbm_unlisten(drive.handle());
        }
        cbm_close(drive.handle(), device, 2);
        EXPECT_EQ(drive.status(), "00, OK,00,00");
        cbm_close(drive.handle(), device, 3);
        EXPECT_EQ(drive.status(), replace ? "00, OK,00,00" : "63,FILE EXISTS,00,00");

        const Listing listing = parse_listing(drive.read_file("$"));
        ASSERT_EQ(listing.files.size(), 1u);
        const Bytes &kept = replace ? two : one;
        EXPECT_EQ(drive.read_file("SAME,S"), kept);
        EXPECT_EQ(listing.blocks_free, 664 - static_cast<int>((kept.size() + 253) / 254));
        EXPECT_EQ(drive.run("V"), "00, OK,00,00");
        EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, listing.blocks_free) << "a block was lost";
    }
}

// Validation rebuilds the BAM from the files and says what it found that
// the disk should not hold: a name two entries have (63, at the directory
// sector of the second), a block two files hold (71, at that block). Every
// block held by anyone stays in use.
TEST_F(VdriveFiles, ValidationReportsDuplicateNamesAndSharedBlocks) {
    struct Case {
        const char *what;
        void (*damage)(Bytes &directory);
        const char *status;
        int freed; // blocks validation gives back
    };
    const Case cases[] = {
        {"duplicate name", [](Bytes &d) { std::copy_n(d.begin() + 5, 16, d.begin() + 32 + 5); },
         "63,FILE EXISTS,18,01", 0},
        {"shared blocks", [](Bytes &d) { std::copy_n(d.begin() + 3, 2, d.begin() + 32 + 3); }, nullptr, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(drive.run("N:CHECKED,CH"), "00, OK,00,00");
        ASSERT_EQ(drive.write_file("FIRST", pattern(600, 1)), "00, OK,00,00");
        ASSERT_EQ(drive.write_file("SECOND", pattern(600, 2)), "00, OK,00,00");
        Bytes directory = drive.read_block(18, 1);
        const std::string shared = "71,DIR ERROR," + two_digits(directory[3]) + "," + two_digits(directory[4]);
        c.damage(directory);
        ASSERT_EQ(drive.write_block(18, 1, directory), "00, OK,00,00");
        const int free_before = parse_listing(drive.read_file("$")).blocks_free;
        EXPECT_EQ(drive.run("V"), c.status ? c.status : shared);
        EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, free_before + c.freed);
        EXPECT_EQ(drive.read_file("FIRST"), pattern(600, 1));
    }
}

// "@" does not replace a locked file, nor does appending extend one: the
// lock keeps it as the name alone would without "@" (the DOS references at
// hand do not settle what a drive does, so the file is kept).
TEST_F(VdriveFiles, ALockedFileIsNeitherReplacedNorExtended) {
    ASSERT_EQ(drive.write_file("LOCKED,S,W", pattern(300, 1), 2), "00, OK,00,00");
    Bytes directory = drive.read_block(18, 1);
    directory[2] |= 0x40;
    ASSERT_EQ(drive.write_block(18, 1, directory), "00, OK,00,00");
    const int free_before = parse_listing(drive.read_file("$")).blocks_free;
    for (const char *name : {"@0:LOCKED,S,W", "@:LOCKED,S,W", "LOCKED,S,W", "LOCKED,S,A"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(drive.write_file(name, pattern(900, 2), 2), "63,FILE EXISTS,00,00");
        EXPECT_EQ(drive.read_file("LOCKED,S", 2), pattern(300, 1));
    }
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, free_before);
    EXPECT_NE(parse_listing(drive.read_file("$")).lines[1].find("SEQ<"), std::string::npos);
}

// A file that was never closed ("*" in the listing): reading it gives 60
// WRITE FILE OPEN, as the drive's manual says; the modify mode (",M") reads
// as far as its chain goes, on drives whose DOS has that mode; its name is
// taken until "@" replaces it or validation removes it.
TEST(VdriveUnclosed, ReadInTheModifyModeOnlyWhereTheDosHasIt) {
    struct Case {
        const char *model;
        const char *image;
        int blocks_free;
        bool modify;
    };
    for (const Case &c : {Case{"1541-II", "disk.d64", 664, true}, Case{"1571", "disk.d71", 1328, true},
                          Case{"4040", "disk.d64", 664, false}}) {
        SCOPED_TRACE(c.model);
        VirtualDrive drive({{"image", c.image}, {"model", c.model}});
        ASSERT_EQ(drive.run("N:UNCLOSED,UC"), "00, OK,00,00");
        ASSERT_EQ(drive.write_file("OPEN", pattern(600, 1)), "00, OK,00,00");
        Bytes directory = drive.read_block(18, 1);
        directory[2] &= 0x7F;
        ASSERT_EQ(drive.write_block(18, 1, directory), "00, OK,00,00");
        EXPECT_NE(parse_listing(drive.read_file("$")).lines[1].find("*PRG"), std::string::npos);

        EXPECT_TRUE(drive.read_file("OPEN").empty());
        EXPECT_EQ(drive.status(), "60,WRITE FILE OPEN,00,00");
        EXPECT_EQ(drive.read_file("OPEN,P,M"), c.modify ? pattern(600, 1) : Bytes{});
        EXPECT_EQ(drive.status(), c.modify ? "00, OK,00,00" : "60,WRITE FILE OPEN,00,00");
        EXPECT_EQ(drive.write_file("OPEN", pattern(10, 2)), "63,FILE EXISTS,00,00");
        EXPECT_EQ(drive.write_file("@0:OPEN", pattern(10, 2)), "00, OK,00,00");
        EXPECT_EQ(drive.read_file("OPEN"), pattern(10, 2));
        // The unclosed file's three blocks stayed in use until validation.
        EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, c.blocks_free - 1 - 3);
        EXPECT_EQ(drive.run("V"), "00, OK,00,00");
        EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, c.blocks_free - 1);
    }
}

TEST_F(VdriveFiles, LockedFilesSurviveScratch) {
    drive.write_file("LOCKED", pattern(5, 1));
    // Set the lock bit in the directory entry with a block write.
    Bytes directory = drive.read_block(18, 1);
    // Bit 0x40 turns the type byte 0x82 of a closed PRG into 0xC2. The scratch then reports
    // success with a count of 00, and the listing shows < after the type.
    directory[2] |= 0x40;
    drive.write_block(18, 1, directory);
    EXPECT_EQ(drive.run("S:*"), "01, FILES SCRATCHED,00,00");
    EXPECT_NE(parse_listing(drive.read_file("$")).lines[1].find("PRG<"), std::string::npos);
}

// The name column of a listing line for the name bytes an entry holds:
// whatever the bytes, the closing quote stands at the first 0xA0 (or after
// the 16th byte) and the type follows at its fixed place.
TEST_F(VdriveFiles, ListingShowsEveryNameByteAsTheDriveDoes) {
    struct Case {
        Bytes name;           // entry bytes $05-$14, padded with 0xA0 here
        std::string expected; // the name column, before its padding to 18
    };
    const auto bytes = [](std::initializer_list<int> values) {
        Bytes out;
        for (const int value : values)
            out.push_back(static_cast<uint8_t>(value));
        return out;
    };
    const Case cases[] = {
        {bytes({'A', 'B', 'C', 0xA0, ',', '8', ',', '1'}), "\"ABC\",8,1"},
        {bytes_of("ABCDEFGHIJKLMNOP"), "\"ABCDEFGHIJKLMNOP\""},
        {bytes({'M', 'I', 'D', 0x00, 'D'}), std::string("\"MID\0D\"", 7)},
        {bytes({'A', '"', 'B'}), "\"A\"B\""},
        {bytes({0xA0, 'A', 'B'}), "\"\"AB"},
        {bytes({'X', 0xA0, 0xA0, 'Y'}), "\"X\" Y"},
    };
    ASSERT_EQ(drive.write_file("X", pattern(5, 1)), "00, OK,00,00");
    for (const Case &c : cases) {
        Bytes directory = drive.read_block(18, 1);
        ASSERT_EQ(directory.size(), 256u);
        // Filling all 16 name bytes first removes what the previous case left, since the same
        // entry is rewritten each time.
        std::fill(directory.begin() + 5, directory.begin() + 21, 0xA0);
        std::copy(c.name.begin(), c.name.end(), directory.begin() + 5);
        ASSERT_EQ(drive.write_block(18, 1, directory), "00, OK,00,00");
        const Bytes program = drive.read_file("$");
        // Line 1 of the program: link, block count 1, three spaces of indent.
        const Bytes wanted = bytes_of(std::string("\x01\x01\x01\x00   ", 7) + c.expected +
                                      std::string(18 - c.expected.size(), ' ') + " PRG  " + std::string(1, '\0'));
        // The search runs over the raw bytes because a name may hold a zero, which is also what
        // ends a BASIC line.
        EXPECT_NE(std::search(program.begin(), program.end(), wanted.begin(), wanted.end()), program.end())
            << c.expected;
    }
}

} // namespace

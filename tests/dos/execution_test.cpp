// The commands that start drive code leave the address for a front end
// with a processor, and a front end's own status text reaches the status
// channel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/directory.h"
#include "dos/drive.h"
#include "media/disk_image.h"

namespace vestrik::dos {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory and a Drive on an image path in it, and SetUp sends
// the N command that the other commands rely on. Commands go to execute, and the tests then look
// at the status code, at the address take_execution hands over, and at drive memory. The address
// is pending state kept between commands: taking it clears it, and so does the next command. The
// last test goes the other way and puts a text of its own on the status channel.
class Execution : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the string must be writable; afterwards it
        // holds the real name.
        std::string pattern = (fs::temp_directory_path() / "dos-execution-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        settings.image = (directory / "disk.d64").string();
        drive = std::make_unique<Drive>(settings);
        command("N:CODE,CD");
        ASSERT_EQ(drive->commands().status().code, ok);
    }
    void TearDown() override { fs::remove_all(directory); }

    void command(const std::string &text) {
        drive->commands().execute(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }
    // For commands with zero bytes in them, such as a low address byte of 0x00, which a C string
    // would end at.
    void command(std::initializer_list<uint8_t> bytes) { drive->commands().execute(std::vector<uint8_t>(bytes)); }
    std::string status_line() {
        uint8_t buffer[128];
        bool end = false;
        const std::size_t got = drive->commands().read_reply(buffer, sizeof buffer, &end);
        return std::string(buffer, buffer + got);
    }

    fs::path directory;
    DriveSettings settings;
    std::unique_ptr<Drive> drive;
};

TEST_F(Execution, EachCommandLeavesItsAddressOnce) {
    struct Case {
        std::vector<uint8_t> command;
        uint16_t address;
    };
    auto text = [](const char *t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
    // M-E takes its address low byte first: 0x34, 0x12 gives 0x1234. The U commands step by 3 from
    // 0x0500, so U5 gives 0x0506 and U8 0x050F, and UC to UH reach the same range as U3 to U8. The
    // last case has a trailing carriage return, which must not matter.
    const Case cases[] = {
        {{'M', '-', 'E', 0x00, 0x03}, 0x0300}, {{'M', '-', 'E', 0x34, 0x12}, 0x1234},
        {text("U3"), 0x0500},                  {text("U8"), 0x050F},
        {text("UC"), 0x0500},                  {text("UH"), 0x050F},
        {text("U5\r"), 0x0506},
    };
    for (const Case &c : cases) {
        drive->commands().execute(c.command);
        EXPECT_EQ(drive->commands().status().code, ok);
        EXPECT_EQ(drive->commands().take_execution(), std::optional<uint16_t>(c.address));
        EXPECT_EQ(drive->commands().take_execution(), std::nullopt) << "taken once";
    }
    // Anything else leaves none, also after a request nobody took.
    command({'M', '-', 'E', 0x00, 0x04});
    // 0x0400 is still pending here; if it survived, a front end would start code for a command
    // that asks for none.
    command("I");
    EXPECT_EQ(drive->commands().take_execution(), std::nullopt);
    // Only the low address byte is there.
    command({'M', '-', 'E', 0x00});
    EXPECT_EQ(drive->commands().status().code, syntax_error);
    EXPECT_EQ(drive->commands().take_execution(), std::nullopt);
}

TEST_F(Execution, BlockExecuteReadsTheBlockIntoItsBuffer) {
    // The name "#" asks for a buffer instead of a file; unlisten ends the name. B-E below then
    // names channel 2, drive 0, track 18, sector 0.
    drive->open(8, 2);
    drive->raw_write(reinterpret_cast<const uint8_t *>("#"), 1);
    drive->unlisten();
    command("B-E:2 0 18 0");
    ASSERT_EQ(drive->commands().status().code, ok);
    const auto address = drive->commands().take_execution();
    ASSERT_TRUE(address);
    // Which buffer the channel got is left open; it only has to start on a page at or above
    // 0x0300.
    EXPECT_GE(*address, 0x0300);
    EXPECT_EQ(*address % 256, 0);
    const uint8_t *bam = drive->disk().image().sector({18, 0});
    for (int i = 0; i < 256; ++i) ASSERT_EQ(drive->memory().read(static_cast<uint16_t>(*address + i)), bam[i]);
    // Without the channel: no buffer, nothing to run.
    command("B-E:5 0 18 0");
    EXPECT_EQ(drive->commands().status().code, no_channel);
    EXPECT_EQ(drive->commands().take_execution(), std::nullopt);
}

TEST_F(Execution, UtilityLoaderLoadsItsRecords) {
    // Two records: 3 bytes at $0400, 2 at $0600; each with a check byte.
    const std::vector<uint8_t> file = {0x00, 0x04, 3, 0xA9, 0x01, 0x60, 0x00, 0x00, 0x06, 2, 0xEA, 0x60, 0x00};
    {
        // The inner block ends this operation before the & command has the drive read the file.
        const Disk::Operation operation(drive->disk());
        Entry entry;
        entry.name = "LOADER";
        entry.type_byte = static_cast<uint8_t>(closed_flag | 3); // USR
        // write_chain fills in the start and block count, so it must run before the entry is
        // added.
        ASSERT_EQ(write_chain(drive->disk().image(), file, 10, &entry.start, &entry.blocks).code, ok);
        ASSERT_EQ(add_entry(drive->disk().image(), &entry).code, ok);
        ASSERT_EQ(drive->disk().commit().code, ok);
    }
    command("&LOADER");
    ASSERT_EQ(drive->commands().status().code, ok);
    // The start is the first record's address, not the 0x0600 of the last.
    EXPECT_EQ(drive->commands().take_execution(), std::optional<uint16_t>(0x0400));
    EXPECT_EQ(drive->memory().read(0x0400), 0xA9);
    EXPECT_EQ(drive->memory().read(0x0402), 0x60);
    EXPECT_EQ(drive->memory().read(0x0601), 0x60);
    command("&MISSING");
    EXPECT_EQ(drive->commands().status().code, file_not_found);
    EXPECT_EQ(drive->commands().take_execution(), std::nullopt);
}

TEST_F(Execution, FrontEndTextOnTheStatusChannel) {
    drive->commands().report({79, 0, 0}, "DRIVE CODE LEFT RAM AT $F8E0");
    EXPECT_EQ(status_line(), "79,DRIVE CODE LEFT RAM AT $F8E0,00,00\r");
    // Reading the line above used up the reported text.
    EXPECT_EQ(status_line(), "00, OK,00,00\r") << "back to the table's texts";
}

} // namespace
} // namespace vestrik::dos

// Every drive-level operation against the virtual drive, reached through the
// library as a client reaches it: the main path, the drive's refusals, and
// that no channel is left open whatever the outcome.
#include "vdrive_fixture.h"
#include "vestrik_disk.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace vdrive_test;
using ::testing::HasSubstr;

namespace {

using Directory = std::unique_ptr<vestrik_disk_directory, decltype(&vestrik_disk_directory_free)>;

// Outcome of one read, with the bytes copied into a vector so that no test has to release the
// library's buffer.
struct Read {
    int result = -1;
    Bytes data;
    vestrik_disk_status status{};
};

// Wraps the library call and returns its result, bytes and status together. The name travels with
// its length, so it may contain a zero byte, and the optional progress callback gets context
// unchanged.
Read read_file(cbm_handle handle, const std::string &name, int type, vestrik_disk_progress progress = nullptr,
               void *context = nullptr) {
    Read read;
    unsigned char *data = nullptr;
    size_t size = 0;
    read.result = vestrik_disk_read_file(handle, device, name.data(), name.size(), type, &data, &size, progress,
                                         context, &read.status);
    // Copied whatever the result is, because a cancelled read also delivers the bytes that arrived
    // before it stopped.
    if (data != nullptr)
        read.data.assign(data, data + size);
    // The buffer belongs to the caller and goes back through the library's own function. This also
    // runs after a refused read, when the pointer can still be null.
    vestrik_disk_free(data);
    return read;
}

// Writes without a progress callback, and a caller not interested in the status may leave it null.
// An empty vector may pass a null data pointer here, which is valid together with size 0.
int write_file(cbm_handle handle, const std::string &name, int type, const Bytes &data,
               vestrik_disk_status *status = nullptr) {
    return vestrik_disk_write_file(handle, device, name.data(), name.size(), type, data.data(), data.size(), nullptr,
                                   nullptr, status);
}

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the result may hold null, so callers assert it before they look inside.
Directory read_directory(cbm_handle handle) {
    vestrik_disk_directory *directory = nullptr;
    EXPECT_EQ(vestrik_disk_directory_read(handle, device, &directory, nullptr), VESTRIK_DISK_OK);
    return Directory(directory, &vestrik_disk_directory_free);
}

class DiskOperations : public FormattedDrive {
  protected:
    // No channel is left open: the drive answers a fresh directory read and
    // its status is clean.
    void expect_drive_usable() {
        EXPECT_TRUE(read_directory(drive.handle()));
        vestrik_disk_status status{};
        // The return value is the drive's code itself, so 0 means that the steps before left no
        // error waiting.
        EXPECT_EQ(vestrik_disk_status_read(drive.handle(), device, &status), 0) << status.text;
    }
};

TEST_F(DiskOperations, WrittenFilesReadBackWithTheirTypes) {
    const Bytes program = pattern(5000, 1);
    const Bytes text = bytes_of("HELLO\r");
    vestrik_disk_status status{};
    EXPECT_EQ(write_file(drive.handle(), "GAME", VESTRIK_DISK_TYPE_PRG, program, &status), VESTRIK_DISK_OK);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(write_file(drive.handle(), "NOTES", VESTRIK_DISK_TYPE_SEQ, text), VESTRIK_DISK_OK);
    // A file without any bytes must still be created, and it takes up a block, as the free count
    // at the end shows.
    EXPECT_EQ(write_file(drive.handle(), "EMPTY", VESTRIK_DISK_TYPE_USR, {}), VESTRIK_DISK_OK);

    const Read game = read_file(drive.handle(), "GAME", VESTRIK_DISK_TYPE_PRG);
    EXPECT_EQ(game.result, VESTRIK_DISK_OK) << game.status.text;
    EXPECT_EQ(game.data, program);
    // The pattern is resolved by the drive, not by the library's own matching; the type is given
    // too and must fit the file found.
    const Read notes = read_file(drive.handle(), "N*", VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(notes.result, VESTRIK_DISK_OK);
    EXPECT_EQ(notes.data, text);

    const Directory directory = read_directory(drive.handle());
    ASSERT_TRUE(directory);
    EXPECT_STREQ(vestrik_disk_directory_header(directory.get())->name.text, "test disk");
    EXPECT_STREQ(vestrik_disk_directory_header(directory.get())->id, "ab");
    ASSERT_EQ(vestrik_disk_directory_count(directory.get()), 3u);
    const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory.get(), 0);
    EXPECT_STREQ(entry->name.text, "game");
    EXPECT_EQ(entry->type, VESTRIK_DISK_TYPE_PRG);
    EXPECT_EQ(entry->blocks, 20u); // 5000 bytes in 254-byte blocks
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), 1)->type, VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), 2)->type, VESTRIK_DISK_TYPE_USR);
    // 664 blocks less 20 for GAME and one each for NOTES and the empty file leaves 642.
    EXPECT_EQ(vestrik_disk_directory_header(directory.get())->blocks_free, 664u - 20 - 1 - 1);
}

TEST_F(DiskOperations, RefusalsCarryTheDrivesStatusAndLeaveNoChannelOpen) {
    ASSERT_EQ(write_file(drive.handle(), "GAME", VESTRIK_DISK_TYPE_PRG, pattern(10, 1)), VESTRIK_DISK_OK);
    struct Case {
        const char *what;
        int code;
    };
    vestrik_disk_status status{};
    // The same name with different contents: the drive refuses to overwrite it, and its code and
    // message must reach the caller unchanged.
    EXPECT_EQ(write_file(drive.handle(), "GAME", VESTRIK_DISK_TYPE_PRG, pattern(10, 2), &status),
              VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(status.code, 63);
    EXPECT_STREQ(status.message, "file exists");
    // Checked after each refusal and not once at the end, so that a channel left open is traced to
    // the operation that left it.
    expect_drive_usable();

    const Read missing = read_file(drive.handle(), "NOTHING", VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(missing.result, VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(missing.status.code, 62);
    EXPECT_TRUE(missing.data.empty());
    expect_drive_usable();

    // The file exists, but as PRG. The drive answers 64 for the mismatch, distinct from the 62 it
    // gives for a name it does not have.
    const Read wrong_type = read_file(drive.handle(), "GAME", VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(wrong_type.result, VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(wrong_type.status.code, 64);
    expect_drive_usable();
}

TEST_F(DiskOperations, CancelledReadKeepsWhatArrivedAndClosesTheChannel) {
    const Bytes program = pattern(3000, 3);
    ASSERT_EQ(write_file(drive.handle(), "LONG", VESTRIK_DISK_TYPE_PRG, program), VESTRIK_DISK_OK);
    // Shared state of the callback, which captures nothing so that it can convert to a plain
    // function pointer; it reaches these counts through context. The call numbered stop_after asks
    // for the stop.
    struct Calls {
        std::vector<size_t> seen;
        size_t stop_after;
    } calls{{}, 3};
    const auto progress = [](size_t done, void *context) {
        auto &c = *static_cast<Calls *>(context);
        c.seen.push_back(done);
        return c.seen.size() >= c.stop_after ? 1 : 0;
    };
    const Read read = read_file(drive.handle(), "LONG", VESTRIK_DISK_TYPE_PRG, progress, &calls);
    EXPECT_EQ(read.result, VESTRIK_DISK_CANCELLED);
    // The callback runs before each 256-byte chunk. The third call reports 512 and cancels, so two
    // chunks have been read and the third is not fetched.
    EXPECT_EQ(calls.seen, (std::vector<size_t>{0, 256, 512}));
    ASSERT_EQ(read.data.size(), 512u);
    EXPECT_TRUE(std::equal(read.data.begin(), read.data.end(), program.begin()));
    expect_drive_usable();

    // Not cancelled: called before every chunk and once with the total.
    calls = {{}, 1000};
    EXPECT_EQ(read_file(drive.handle(), "LONG", VESTRIK_DISK_TYPE_PRG, progress, &calls).result, VESTRIK_DISK_OK);
    EXPECT_EQ(calls.seen.front(), 0u);
    EXPECT_EQ(calls.seen.back(), 3000u);
    // 3000 bytes make twelve chunks, announced at 0, 256 and so on up to 2816, and the closing
    // call with 3000 is the thirteenth. The limit of 1000 calls is never reached.
    EXPECT_EQ(calls.seen.size(), 13u);
}

TEST_F(DiskOperations, CancelledWriteClosesTheFile) {
    size_t calls = 0;
    // The first call lets 256 bytes through and the second returns 1, so the write stops after one
    // chunk of the 2000 bytes.
    const auto progress = [](size_t, void *context) { return ++*static_cast<size_t *>(context) >= 2 ? 1 : 0; };
    const Bytes data = pattern(2000, 4);
    EXPECT_EQ(vestrik_disk_write_file(drive.handle(), device, "PART", 4, VESTRIK_DISK_TYPE_SEQ, data.data(),
                                      data.size(), progress, &calls, nullptr),
              VESTRIK_DISK_CANCELLED);
    expect_drive_usable();
    // A cancelled write leaves a properly closed, shorter file: it opens for reading without an
    // error and holds exactly the chunk that was sent.
    const Read part = read_file(drive.handle(), "PART", VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(part.result, VESTRIK_DISK_OK);
    EXPECT_EQ(part.data, Bytes(data.begin(), data.begin() + 256));
}

TEST_F(DiskOperations, CommandsGiveTheirStatus) {
    ASSERT_EQ(write_file(drive.handle(), "A", VESTRIK_DISK_TYPE_PRG, pattern(10, 1)), VESTRIK_DISK_OK);
    vestrik_disk_status status{};
    EXPECT_EQ(vestrik_disk_command(drive.handle(), device, "S:A", 3, &status), VESTRIK_DISK_OK);
    // Code 1 is a report and not an error, so the command counts as OK although the code is not 0.
    // The track field carries the number of files scratched, here 1.
    EXPECT_EQ(status.code, 1);
    EXPECT_STREQ(status.message, "files scratched");
    EXPECT_EQ(status.track, 1);
    EXPECT_EQ(vestrik_disk_command(drive.handle(), device, "X", 1, &status), VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(status.code, 31);
    // An empty command is accepted as long as the pointer is valid; a null pointer is refused even
    // with length 0.
    EXPECT_EQ(vestrik_disk_command(drive.handle(), device, "", 0, &status), VESTRIK_DISK_OK);
    EXPECT_EQ(vestrik_disk_command(drive.handle(), device, nullptr, 0, &status), VESTRIK_DISK_INVALID);
}

TEST_F(DiskOperations, SectorsWriteAndReadBack) {
    vestrik_disk_block_channel *block = nullptr;
    vestrik_disk_status status{};
    // The one channel opened here serves all the transfers below, including those after a refused
    // read, until it is closed.
    ASSERT_EQ(vestrik_disk_block_open(drive.handle(), device, 2, &block, &status), VESTRIK_DISK_OK);
    const Bytes data = pattern(256, 5);
    EXPECT_EQ(vestrik_disk_block_write(block, 1, 3, data.data(), &status), VESTRIK_DISK_OK) << status.text;
    Bytes back(256);
    EXPECT_EQ(vestrik_disk_block_read(block, 1, 3, back.data(), nullptr, &status), VESTRIK_DISK_OK) << status.text;
    EXPECT_EQ(back, data);
    // Track 36 is refused by the drive, and the status names the track asked for. The null buffer
    // further down is turned away by the library instead, hence the different result.
    EXPECT_EQ(vestrik_disk_block_read(block, 36, 0, back.data(), nullptr, &status), VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(status.code, 66);
    EXPECT_EQ(status.track, 36);
    EXPECT_EQ(vestrik_disk_block_read(block, 1, 3, nullptr, nullptr, &status), VESTRIK_DISK_INVALID);
    // Closed before the usability check, which is there to show that nothing stays open.
    vestrik_disk_block_close(block);
    expect_drive_usable();
    // Looks at the sector again through the fixture, so that a mistake shared by the library's
    // write and read could not hide.
    EXPECT_EQ(drive.read_block(1, 3), data);
}

// A sector marked bad in the image's error information: after 20, 23 and 29
// the drive's buffer holds the sector as read, and the read brings it along.
TEST(DiskOperationsErrorInfo, ReadErrorsDeliverTheBytesWhereTheDriveHasThem) {
    struct Case {
        std::uint8_t error_byte;
        int code;
        bool delivered;
    };
    const Case cases[] = {{2, 20, true}, {3, 21, false}, {5, 23, true}, {6, 24, false}, {11, 29, true}};
    for (const Case &c : cases) {
        VirtualDrive drive({{"image", "disk.d64"}});
        ASSERT_TRUE(drive.opened());
        {
            // 683 sectors of 256 bytes make 174848 bytes, and one error byte for each sector
            // brings the image to 175531. The stream is a temporary, so the file is complete
            // before the drive is used.
            std::ofstream(drive.file("disk.d64"), std::ios::binary) << std::string(175531, '\0');
        }
        drive.status();
        drive.run("I");
        drive.run("N:ERRORS,ER");
        const Bytes data = pattern(256, 9);
        // The sector is filled while its error byte is still zero, so the drive accepts the write
        // and there are known bytes to compare with later.
        ASSERT_EQ(drive.write_block(1, 0, data), "00, OK,00,00");
        {
            // Opened for both input and output because output alone would truncate the image. The
            // block closes the stream, so the changed byte is in the file before the drive goes
            // on.
            std::fstream image(drive.file("disk.d64"), std::ios::binary | std::ios::in | std::ios::out);
            image.seekp(174848); // the error byte of track 1 sector 0
            image.put(static_cast<char>(c.error_byte));
        }
        // The image was changed from outside the drive, so the disk is initialised again before
        // the sector is read.
        drive.run("I");
        vestrik_disk_block_channel *block = nullptr;
        ASSERT_EQ(vestrik_disk_block_open(drive.handle(), device, 2, &block, nullptr), VESTRIK_DISK_OK);
        Bytes back(256, 0);
        // Starts at a value that is neither answer. In the cases without delivery, -1 would count
        // as delivered, so they pass only if the call really stores 0.
        int delivered = -1;
        vestrik_disk_status status{};
        EXPECT_EQ(vestrik_disk_block_read(block, 1, 0, back.data(), &delivered, &status), VESTRIK_DISK_DRIVE_ERROR);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.track, 1);
        EXPECT_EQ(status.sector, 0);
        EXPECT_EQ(delivered != 0, c.delivered) << c.code;
        // The contents are compared only when the call says that it delivered them; otherwise
        // nothing is assumed about the buffer.
        if (c.delivered) {
            EXPECT_EQ(back, data) << c.code;
        }
        // The next sector has no error mark. Reading it over the same channel shows that the
        // failure belongs to one sector and does not spoil the channel.
        EXPECT_EQ(vestrik_disk_block_read(block, 1, 1, back.data(), &delivered, &status), VESTRIK_DISK_OK);
        EXPECT_EQ(delivered, 1);
        vestrik_disk_block_close(block);
    }
}

TEST_F(DiskOperations, InvalidArgumentsCauseNoBusTraffic) {
    unsigned char *data = nullptr;
    size_t size = 0;
    const std::string long_name(65, 'A');
    // The calls run while this array is being built, in the order written; the loop below only
    // compares their results.
    const struct {
        const char *what;
        int result;
    } cases[] = {
        {"no data pointer",
         vestrik_disk_read_file(drive.handle(), device, "A", 1, VESTRIK_DISK_TYPE_PRG, nullptr, &size, nullptr,
                                nullptr, nullptr)},
        {"name too long", vestrik_disk_read_file(drive.handle(), device, long_name.data(), long_name.size(),
                                                 VESTRIK_DISK_TYPE_PRG, &data, &size, nullptr, nullptr, nullptr)},
        {"unknown type", vestrik_disk_read_file(drive.handle(), device, "A", 1, 9, &data, &size, nullptr, nullptr,
                                                nullptr)},
        {"write without a type", vestrik_disk_write_file(drive.handle(), device, "A", 1, VESTRIK_DISK_TYPE_UNKNOWN,
                                                         "x", 1, nullptr, nullptr, nullptr)},
        {"write of REL", vestrik_disk_write_file(drive.handle(), device, "A", 1, VESTRIK_DISK_TYPE_REL, "x", 1,
                                                 nullptr, nullptr, nullptr)},
        {"no bytes", vestrik_disk_write_file(drive.handle(), device, "A", 1, VESTRIK_DISK_TYPE_PRG, nullptr, 1,
                                             nullptr, nullptr, nullptr)},
        {"data channel 15", vestrik_disk_block_open(drive.handle(), device, 15, nullptr, nullptr)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, VESTRIK_DISK_INVALID) << c.what;
    // The refused reads share this pointer and must leave it null, as there is nothing to free.
    // The drive's status must likewise show no error from any of the calls.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST(DiskOperationsWithoutDisk, NoDiskIsADriveError) {
    VirtualDrive drive;
    ASSERT_TRUE(drive.opened());
    // Reads the status once beforehand, so that the code checked below comes from the directory
    // read and not from a message already waiting.
    drive.status();
    vestrik_disk_directory *directory = nullptr;
    vestrik_disk_status status{};
    EXPECT_EQ(vestrik_disk_directory_read(drive.handle(), device, &directory, &status), VESTRIK_DISK_DRIVE_ERROR);
    // On failure there is no directory to free, so the caller's pointer stays null.
    EXPECT_EQ(directory, nullptr);
    EXPECT_EQ(status.code, 74);
    char advice[256];
    vestrik_disk_advice(status.code, 8, advice, sizeof advice);
    EXPECT_THAT(advice, HasSubstr("no disk in the drive"));
}

TEST(DiskOperationsWithoutDrive, NoAnswerAtAnotherDevice) {
    VirtualDrive drive;
    ASSERT_TRUE(drive.opened());
    vestrik_disk_status status{};
    // Nothing answers at device 9, so the 99 comes from the driver and not from a drive. A command
    // to that device reports it as a drive error with the same code.
    EXPECT_EQ(vestrik_disk_status_read(drive.handle(), 9, &status), 99);
    EXPECT_STREQ(status.message, "driver error");
    EXPECT_EQ(vestrik_disk_command(drive.handle(), 9, "I", 1, &status), VESTRIK_DISK_DRIVE_ERROR);
    EXPECT_EQ(status.code, 99);
}

// A disk made by cc1541 reads back through the library as cc1541 lists it.
TEST(DiskOperationsPeer, DiskMadeByCc1541ReadsBack) {
#ifndef CC1541_PATH
    // Reports the test as skipped, not passed, when the build gives no path to the tool.
    GTEST_SKIP() << "cc1541 is not installed";
#else
    TemporaryDirectory work;
    const fs::path image = work.path() / "peer.d64";
    const fs::path program = work.path() / "program.bin";
    const Bytes data = pattern(1000, 6);
    {
        // The inner block closes the stream, so all 1000 bytes are in the file before cc1541 reads
        // it.
        std::ofstream out(program, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // Both disk files are made from the same program.bin; only the second is given a type, and the
    // first is expected to list as PRG. The quotes keep names and paths with spaces in one piece
    // for the shell.
    const std::string command = std::string(CC1541_PATH) + " -q -n 'peer disk' -i p1 -f 'hello' -w '" +
                                program.string() + "' -f 'notes' -T SEQ -w '" + program.string() + "' '" +
                                image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    VirtualDrive drive({{"image", image.string()}});
    ASSERT_TRUE(drive.opened());
    const Directory directory = read_directory(drive.handle());
    ASSERT_TRUE(directory);
    EXPECT_STREQ(vestrik_disk_directory_header(directory.get())->name.text, "peer disk");
    EXPECT_STREQ(vestrik_disk_directory_header(directory.get())->id, "p1");
    ASSERT_EQ(vestrik_disk_directory_count(directory.get()), 2u);
    EXPECT_STREQ(vestrik_disk_directory_entry(directory.get(), 0)->name.text, "hello");
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), 0)->type, VESTRIK_DISK_TYPE_PRG);
    // 1000 bytes in 254-byte blocks need 4, so the two files together take the 8 that are missing
    // from the free count.
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), 0)->blocks, 4u);
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), 1)->type, VESTRIK_DISK_TYPE_SEQ);
    EXPECT_EQ(vestrik_disk_directory_header(directory.get())->blocks_free, 664u - 8);
    // The name given to cc1541 in lower case is stored as unshifted letters, which are the bytes
    // of "HELLO", so the drive is asked for it in capitals.
    EXPECT_EQ(read_file(drive.handle(), "HELLO", VESTRIK_DISK_TYPE_PRG).data, data);
    EXPECT_EQ(read_file(drive.handle(), "NOTES", VESTRIK_DISK_TYPE_SEQ).data, data);
#endif
}

} // namespace

// Names holding any byte, as other tools write them, list by the listing's
// columns and read back by their exact bytes; REL and DEL files read too.
TEST(DiskOperationsPeer, NamesWithAnyByteListAndReadBackByTheirBytes) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    struct Case {
        const char *cc1541_name; // "#xx" is a byte in hexadecimal
        const char *type;
        std::string bytes;       // the name the drive finds the file by
        const char *text;
        const char *behind;      // shown behind the closing quote
        int listed_type;
    };
    // Byte a0 is the padding of a name, so the drive ends the name there and lists the rest behind
    // the quote: "abc#a0,8,1" is found as ABC with ",8,1" behind, and a second a0 shows as a
    // space. A zero byte shows as "." in the text. The quote inside A"B must not end the name, and
    // sixteen letters leave no padding at all.
    const Case cases[] = {
        {"abc#a0,8,1", "PRG", "ABC", "abc", ",8,1", VESTRIK_DISK_TYPE_PRG},
        {"mid#00d", "PRG", std::string("MID\0D", 5), "mid.d", "", VESTRIK_DISK_TYPE_PRG},
        {"a#22b", "SEQ", "A\"B", "a\"b", "", VESTRIK_DISK_TYPE_SEQ},
        {"x#a0#a0y", "USR", "X", "x", " y", VESTRIK_DISK_TYPE_USR},
        {"sixteen letters!", "PRG", "SIXTEEN LETTERS!", "sixteen letters!", "", VESTRIK_DISK_TYPE_PRG},
        {"records", "REL", "RECORDS", "records", "", VESTRIK_DISK_TYPE_REL},
        {"deleted", "DEL", "DELETED", "deleted", "", VESTRIK_DISK_TYPE_DEL},
    };
    TemporaryDirectory work;
    const fs::path image = work.path() / "names.d64";
    std::string command = std::string(CC1541_PATH) + " -q -n 'names' -i n1";
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each file has its own length, from 300 to 900 bytes, and its own pattern, so reading the
        // wrong file cannot pass.
        contents.push_back(pattern(300 + 100 * i, static_cast<unsigned>(i)));
        const fs::path file = work.path() / ("file" + std::to_string(i));
        // The stream is a temporary that closes at the end of this statement, so each file is
        // complete before the command runs.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(contents.back().data()),
                   static_cast<std::streamsize>(contents.back().size()));
        command += std::string(" -f '") + cases[i].cc1541_name + "' -T " + cases[i].type + " -w '" + file.string() +
                   "'";
    }
    command += " '" + image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    VirtualDrive drive({{"image", image.string()}});
    ASSERT_TRUE(drive.opened());
    const Directory directory = read_directory(drive.handle());
    ASSERT_TRUE(directory);
    // Fatal, because the loop uses each entry without a null check and relies on the listing
    // keeping the order in which the files were added.
    ASSERT_EQ(vestrik_disk_directory_count(directory.get()), std::size(cases));
    EXPECT_TRUE(vestrik_disk_directory_header(directory.get())->has_blocks_free);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory.get(), i);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry->name.bytes), entry->name.length), c.bytes)
            << c.cc1541_name;
        EXPECT_STREQ(entry->name.text, c.text) << c.cc1541_name;
        EXPECT_STREQ(entry->name.behind_quote, c.behind) << c.cc1541_name;
        EXPECT_EQ(entry->type, c.listed_type) << c.cc1541_name;
        // A relative file gives its records in order; the virtual drive
        // sends them in one stream and then nothing more.
        const Read read = read_file(drive.handle(), "0:" + c.bytes, c.listed_type);
        EXPECT_EQ(read.result, VESTRIK_DISK_OK) << c.cc1541_name << ": " << read.status.text;
        EXPECT_EQ(read.data, contents[i]) << c.cc1541_name;
    }
#endif
}

/*
 * Runs cbm_upload and cbm_download against the model's 64 KB memory and compares the returned
 * count, the bytes and the bus traffic call by call. Uploads go out in chunks of at most 32 bytes;
 * downloads are cut at page borders, and a trailing byte is read after each chunk. The fault tests
 * pin down what a failure costs: an upload has five retries for each chunk, a download five for
 * the whole call. Expected traces are put together from the two chunk helpers, so a change in the
 * protocol shows up there first.
 */
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "drive_fixture.h"

namespace drive_test {
namespace {

using Lines = std::vector<std::string>;

// Repeatable test data from a linear congruential generator. The low bits of such a generator have
// short periods, and its lowest byte would repeat every 256 values, so that swapped pages would go
// unnoticed. Bits 16 to 23 are used for this reason.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed = 1) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t state = seed;
    for (auto &byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// One complete upload chunk on the bus.
Lines upload_chunk(const std::string &command, std::size_t length) {
    // Command and data are two separate writes within one LISTEN. The data write is traced by its
    // length alone, so tests compare the bytes through memory.
    return {"listen 8 15", "write " + command, "write " + std::to_string(length), "unlisten"};
}

// One complete download chunk on the bus.
Lines download_chunk(const std::string &command, std::size_t length) {
    // The one-byte read collects the trailing byte, and untalk follows only if that byte arrived.
    return {"listen 8 15", "write " + command, "unlisten", "talk 8 15",
            "read " + std::to_string(length), "read 1", "untalk"};
}

class MemoryTransfer : public DriveTest {
  protected:
    void put(unsigned address, const std::vector<unsigned char> &bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Wraps as the drive's 16-bit address does: for a block at 0xFFF0, byte 16 lands at
            // 0x0000.
            model->memory[(address + i) & 0xFFFFU] = bytes[i];
        }
    }
    std::vector<unsigned char> at(unsigned address, std::size_t size) const {
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = model->memory[(address + i) & 0xFFFFU];
        }
        return bytes;
    }
    int upload(int address, const std::vector<unsigned char> &bytes) {
        return cbm_upload(handle, device, address, bytes.data(), bytes.size());
    }
    int download(int address, std::vector<unsigned char> &buffer) {
        return cbm_download(handle, device, address, buffer.data(), buffer.size());
    }
};

TEST_F(MemoryTransfer, RefusedSizesCauseNoBusTraffic) {
    unsigned char byte = 0;
    struct Case {
        const char *what;
        int result;
        int upload;
        int download;
    };
    // The calls run while this table is being built, and the loop below compares stored results.
    // Size is looked at before the pointer: null with size 0 succeeds with 0, null with size 1 is
    // refused. The limit is INT_MAX because the count is returned as an int.
    const Case cases[] = {
        {"size 0", 0, cbm_upload(handle, device, 0, &byte, 0), cbm_download(handle, device, 0, &byte, 0)},
        {"size 0 without bytes", 0, cbm_upload(handle, device, 0, nullptr, 0),
         cbm_download(handle, device, 0, nullptr, 0)},
        {"size beyond INT_MAX", -1,
         cbm_upload(handle, device, 0, &byte, static_cast<std::size_t>(INT_MAX) + 1),
         cbm_download(handle, device, 0, &byte, static_cast<std::size_t>(INT_MAX) + 1)},
        {"no bytes", -1, cbm_upload(handle, device, 0, nullptr, 1),
         cbm_download(handle, device, 0, nullptr, 1)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.upload, c.result) << c.what;
        EXPECT_EQ(c.download, c.result) << c.what;
    }
    // Covers all eight calls at once, as nothing resets the model in between.
    EXPECT_TRUE(model->calls.empty());
}

TEST_F(MemoryTransfer, UploadSendsChunksOfAtMost32Bytes) {
    const auto data = pattern(100);
    EXPECT_EQ(upload(0x0500, data), 100);
    // 100 bytes are three chunks of 32 and one of 4. The address rises by 0x20 each time, from
    // 0x0500 to 0x0560, and the last byte of the command is the length.
    EXPECT_EQ(trace(), joined({upload_chunk("M-W 00 05 20", 32), upload_chunk("M-W 20 05 20", 32),
                               upload_chunk("M-W 40 05 20", 32), upload_chunk("M-W 60 05 04", 4)}));
    EXPECT_EQ(at(0x0500, 100), data);
}

TEST_F(MemoryTransfer, UploadWrapsAtTheEndOfDriveMemory) {
    const auto data = pattern(48);
    EXPECT_EQ(upload(0xFFF0, data), 48);
    // An upload chunk is not split at the end of memory. The first one runs from 0xFFF0 across to
    // 0x000F, and the next starts at 0xFFF0 + 0x20, cut to 16 bits: 0x0010, with the remaining 16
    // bytes.
    EXPECT_EQ(commands(), (Lines{"write M-W F0 FF 20", "write M-W 10 00 10"}));
    EXPECT_EQ(at(0xFFF0, 48), data);
}

TEST_F(MemoryTransfer, DownloadChunksNeverCrossAPage) {
    struct Case {
        int address;
        std::size_t size;
        Lines commands;
    };
    // From 0x0480 there are 128 bytes (80) left in the page, then 300 - 128 = 172 (AC) from
    // 0x0500. A full page of 256 does not fit in the length byte and is sent as 00.
    const Case cases[] = {
        {0x0480, 300, {"write M-R 80 04 80 0D", "write M-R 00 05 AC 0D"}},
        {0x0300, 256, {"write M-R 00 03 00 0D"}},
        {0xFFFF, 2, {"write M-R FF FF 01 0D", "write M-R 00 00 01 0D"}},
        // Only the low 16 bits of the address reach the drive.
        {0x12345, 1, {"write M-R 45 23 01 0D"}},
    };
    for (const Case &c : cases) {
        model->reset();
        // The address serves as seed, so rows get different data and bytes left from an earlier
        // row would not pass.
        const auto data = pattern(c.size, static_cast<unsigned>(c.address));
        put(static_cast<unsigned>(c.address), data);
        std::vector<unsigned char> buffer(c.size);
        EXPECT_EQ(download(c.address, buffer), static_cast<int>(c.size)) << c.address;
        EXPECT_EQ(commands(), c.commands) << c.address;
        EXPECT_EQ(buffer, data) << c.address;
    }
}

TEST_F(MemoryTransfer, DownloadSequenceOfOneCallIsExact) {
    std::vector<unsigned char> buffer(300);
    EXPECT_EQ(download(0x0480, buffer), 300);
    EXPECT_EQ(trace(), joined({download_chunk("M-R 80 04 80 0D", 128),
                               download_chunk("M-R 00 05 AC 0D", 172)}));
}

TEST_F(MemoryTransfer, LostTrailingByteIntoPage2StepsBackOnce) {
    const auto data = pattern(512);
    put(0x0100, data);
    fail(Operation::raw_read, 1, 1, 0); // the trailing byte after the first chunk
    std::vector<unsigned char> buffer(512);
    EXPECT_EQ(download(0x0100, buffer), 512);
    // The first chunk ends at 0x01FF and its trailing byte is lost, with page 2 next. The download
    // then reads 0x01FF once more as a chunk of one byte and goes on at 0x0200. No untalk follows
    // the lost byte.
    EXPECT_EQ(trace(),
              joined({{"listen 8 15", "write M-R 00 01 00 0D", "unlisten", "talk 8 15", "read 256",
                       "read 1"},
                      download_chunk("M-R FF 01 01 0D", 1),
                      download_chunk("M-R 00 02 00 0D", 256)}));
    EXPECT_EQ(buffer, data);
}

TEST_F(MemoryTransfer, SecondLostTrailingByteIsAnOrdinaryFailure) {
    put(0x0100, pattern(512));
    // Trailing bytes of the first two chunks lost, and from the third chunk
    // on the drive no longer listens.
    fail(Operation::raw_read, 1, 1, 0);
    // Reads 0 and 1 belong to the first chunk, 2 and 3 to the one-byte chunk after the step back.
    fail(Operation::raw_read, 3, 1, 0);
    fail(Operation::listen, 2, forever, 1);
    std::vector<unsigned char> buffer(512);
    EXPECT_EQ(download(0x0100, buffer), -1);
    // No second step back; the lost byte used one of the five retries, so
    // only four refused LISTENs are survived.
    EXPECT_EQ(commands(), (Lines{"write M-R 00 01 00 0D", "write M-R FF 01 01 0D"}));
    EXPECT_EQ(count(Operation::listen), 2U + 5U);
    // Both chunks lost their trailing byte, and without it no untalk is sent.
    EXPECT_EQ(count(Operation::untalk), 0U);
}

TEST_F(MemoryTransfer, LostTrailingByteOutsidePage2KeepsTheChunk) {
    const auto data = pattern(16);
    put(0x0300, data);
    // A negative result counts as a lost byte just as 0 does. The chunk ends at 0x030F, outside
    // the case that steps back, so its 16 bytes are kept and nothing is read again.
    fail(Operation::raw_read, 1, 1, -1);
    std::vector<unsigned char> buffer(16);
    EXPECT_EQ(download(0x0300, buffer), 16);
    EXPECT_EQ(trace(), (Lines{"listen 8 15", "write M-R 00 03 10 0D", "unlisten", "talk 8 15",
                              "read 16", "read 1"}));
    EXPECT_EQ(buffer, data);
}

TEST_F(MemoryTransfer, DownloadRecoversFromSingleFailures) {
    const Lines chunk = download_chunk("M-R 00 06 20 0D", 32);
    struct Case {
        const char *what;
        Fault fault;
        Lines trace;
    };
    // A chunk that failed before its data was complete starts again from LISTEN with the same
    // address. No untalk is sent in between, and 31 of 32 bytes count as nothing received.
    const Case cases[] = {
        {"refused LISTEN", {Operation::listen, 0, 1, 1}, joined({{"listen 8 15"}, chunk})},
        {"refused TALK",
         {Operation::talk, 0, 1, 1},
         joined({{"listen 8 15", "write M-R 00 06 20 0D", "unlisten", "talk 8 15"}, chunk})},
        {"short chunk read",
         {Operation::raw_read, 0, 1, 31},
         joined({{"listen 8 15", "write M-R 00 06 20 0D", "unlisten", "talk 8 15", "read 32"},
                 chunk})},
        // The chunk counts; only the retry is used up.
        {"failed UNTALK", {Operation::untalk, 0, 1, 1}, chunk},
    };
    const auto data = pattern(32);
    for (const Case &c : cases) {
        model->reset();
        put(0x0600, data);
        model->faults.push_back(c.fault);
        std::vector<unsigned char> buffer(32);
        EXPECT_EQ(download(0x0600, buffer), 32) << c.what;
        EXPECT_EQ(trace(), c.trace) << c.what;
        EXPECT_EQ(buffer, data) << c.what;
    }
}

TEST_F(MemoryTransfer, FiveFailuresAreSurvivedTheSixthEndsTheCall) {
    // Two chunks; each table row scripts refused LISTENs by call number.
    struct Case {
        const char *what;
        std::vector<Fault> faults;
        int upload;
    };
    // LISTENs 0 to 4 are refused and 5 carries the first chunk; 6 to 10 are refused and 11 carries
    // the second. Ten failures in one call are survived because an upload starts counting afresh
    // with each chunk.
    const Case cases[] = {
        {"five before each chunk",
         {{Operation::listen, 0, 5, 1}, {Operation::listen, 6, 5, 1}}, 64},
        {"six before the first chunk", {{Operation::listen, 0, 6, 1}}, -1},
    };
    for (const Case &c : cases) {
        model->reset();
        model->faults = c.faults;
        EXPECT_EQ(upload(0x0700, pattern(64)), c.upload) << c.what;
    }
}

TEST_F(MemoryTransfer, DriveThatNeverListens) {
    fail(Operation::listen, 0, forever, 1);
    EXPECT_EQ(upload(0x0500, pattern(10)), -1);
    // Six LISTENs are the first try and five retries.
    EXPECT_EQ(trace(), repeated({"listen 8 15"}, 6));

    model->reset();
    fail(Operation::listen, 0, forever, 1);
    std::vector<unsigned char> buffer(10);
    EXPECT_EQ(download(0x0500, buffer), -1);
    EXPECT_EQ(trace(), repeated({"listen 8 15"}, 6));
}

// An upload chunk counts only once UNLISTEN went through, so the same 32 bytes are sent again and
// the remaining 8 are never reached. A download treats a failed UNTALK differently and keeps the
// chunk.
TEST_F(MemoryTransfer, EveryUnlistenFailingSendsTheFirstChunkSixTimes) {
    fail(Operation::unlisten, 0, forever, 1);
    EXPECT_EQ(upload(0x0500, pattern(40)), -1);
    EXPECT_EQ(trace(), repeated(upload_chunk("M-W 00 05 20", 32), 6));
}

TEST_F(MemoryTransfer, EveryUntalkFailingAllowsFiveChunks) {
    struct Case {
        std::size_t chunks;
        int result;
    };
    // Each failed UNTALK keeps its chunk but uses up a retry, and a download does not get its
    // retries back with the next chunk. Five chunks, 1280 bytes, use up all five; the sixth
    // failure ends the call with -1.
    for (const Case c : {Case{5, 5 * 256}, Case{6, -1}}) {
        model->reset();
        fail(Operation::untalk, 0, forever, 1);
        std::vector<unsigned char> buffer(c.chunks * 256);
        EXPECT_EQ(download(0x1000, buffer), c.result) << c.chunks;
        // Two reads for each chunk, data and trailing byte. For six chunks that is 12, so the last
        // chunk had been read in full before the call failed.
        EXPECT_EQ(count(Operation::raw_read), 2 * c.chunks) << c.chunks;
        EXPECT_EQ(trace().back(), "untalk") << c.chunks;
    }
}

TEST_F(MemoryTransfer, ShortWritesAreInvalidated) {
    const Lines retry = upload_chunk("M-W 00 05 20", 32);
    struct Case {
        const char *what;
        std::vector<Fault> faults;
        int result;
        Lines trace;
    };
    // After a short write the upload sends a block of 41 bytes, then UNLISTEN, then the whole
    // chunk again. Block and UNLISTEN are each tried up to six times, counted apart from the
    // chunk's retries: with every write short, one short command is followed by six blocks. Raw
    // writes are numbered with 0 for the command and 1 for the data, so a fault from 1 over 3
    // calls hits the data and two blocks.
    const Case cases[] = {
        {"short command",
         {{Operation::raw_write, 0, 1, 3}},
         32,
         joined({{"listen 8 15", "write M-W 00 05 20", "write 41", "unlisten"}, retry})},
        {"short data",
         {{Operation::raw_write, 1, 1, 5}},
         32,
         joined({{"listen 8 15", "write M-W 00 05 20", "write 32", "write 41", "unlisten"},
                 retry})},
        {"block written on the third try",
         {{Operation::raw_write, 1, 3, 0}},
         32,
         joined({{"listen 8 15", "write M-W 00 05 20", "write 32", "write 41", "write 41",
                  "write 41", "unlisten"},
                 retry})},
        {"writes always short",
         {{Operation::raw_write, 0, forever, 0}},
         -1,
         joined({{"listen 8 15", "write M-W 00 05 20"}, repeated({"write 41"}, 6)})},
        // Out of retries, the call gives up before invalidating.
        {"short data as the sixth failure",
         {{Operation::listen, 0, 5, 1}, {Operation::raw_write, 1, 1, 0}},
         -1,
         joined({repeated({"listen 8 15"}, 5), {"listen 8 15", "write M-W 00 05 20", "write 32"}})},
        // A failed invalidation ends the upload although retries are left.
        {"UNLISTEN never goes through",
         {{Operation::raw_write, 1, 1, 0}, {Operation::unlisten, 0, forever, 1}},
         -1,
         joined({{"listen 8 15", "write M-W 00 05 20", "write 32", "write 41"},
                 repeated({"unlisten"}, 6)})},
    };
    const auto data = pattern(32);
    for (const Case &c : cases) {
        model->reset();
        model->faults = c.faults;
        EXPECT_EQ(upload(0x0500, data), c.result) << c.what;
        EXPECT_EQ(trace(), c.trace) << c.what;
        // Memory is compared only after success; an upload that gave up may have left part of the
        // data behind.
        if (c.result > 0) {
            EXPECT_EQ(at(0x0500, 32), data) << c.what;
        }
    }
}

TEST_F(MemoryTransfer, InvalidationBlockIsZeros) {
    fail(Operation::raw_write, 0, 1, 0);
    EXPECT_EQ(upload(0x0500, pattern(1)), 1);
    // Call 0 is the LISTEN, 1 the short command, 2 the block. Its contents are checked here
    // because the trace shows no more than its length.
    const auto &block = model->calls.at(2);
    ASSERT_EQ(block.bytes.size(), 41U);
    EXPECT_EQ(std::accumulate(block.bytes.begin(), block.bytes.end(), 0), 0);
}

TEST_F(MemoryTransfer, WholeDriveMemoryRoundTrips) {
    // 65536 bytes cover every address once. Starting at 0x1234 makes both directions run over the
    // end of memory, where an upload chunk begins at 0xFFF4 and finishes at 0x0013.
    for (const int address : {0x0000, 0x1234}) {
        model->reset();
        const auto data = pattern(65536, static_cast<unsigned>(address) + 7);
        EXPECT_EQ(upload(address, data), 65536) << address;
        EXPECT_EQ(at(static_cast<unsigned>(address), 65536), data) << address;
        std::vector<unsigned char> buffer(65536);
        EXPECT_EQ(download(address, buffer), 65536) << address;
        EXPECT_EQ(buffer, data) << address;
    }
}

} // namespace
} // namespace drive_test

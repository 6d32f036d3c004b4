// The host's judgement of what a drive program read: sectors from the GCR
// of their header and data blocks (against the track a D64 sector with each
// error byte turns into, as the media library writes it), the sum of a
// reply, and a raw track put together from captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "drivecode/fast_reader.h"
#include "drivecode/raw_reader.h"
#include "drivecode/sector_decision.h"
#include "media/gcr_track.h"

namespace vestrik::drivecode {
namespace {

struct Blocks {
    std::array<std::uint8_t, header_gcr_bytes> header{};
    std::array<std::uint8_t, data_gcr_bytes> data{};
};

// The header and data blocks of sector s on a byte-aligned track: the
// bytes after the SYNCs 2s and 2s+1.
Blocks blocks_of(const std::vector<std::uint8_t> &track, int s) {
    std::vector<std::size_t> after;
    for (std::size_t i = 2; i < track.size(); ++i)
        if (track[i] != 0xFF && track[i - 1] == 0xFF && track[i - 2] == 0xFF)
            after.push_back(i);
    Blocks blocks;
    const std::size_t h = after.at(static_cast<std::size_t>(2 * s));
    const std::size_t d = after.at(static_cast<std::size_t>(2 * s + 1));
    std::copy_n(track.begin() + static_cast<std::ptrdiff_t>(h), header_gcr_bytes, blocks.header.begin());
    std::copy_n(track.begin() + static_cast<std::ptrdiff_t>(d), data_gcr_bytes, blocks.data.begin());
    return blocks;
}

TEST(SectorJudgement, EachErrorByteIsJudgedAsTheDosJudgesIt) {
    // The error byte a D64 holds for a sector and the status it stands for.
    const struct {
        std::uint8_t error;
        int code;
    } table[] = {{0x01, 0}, {0x02, 20}, {0x04, 22}, {0x05, 23}, {0x09, 27}, {0x0B, 29}, {0x00, 0}, {0x07, 0}};
    const int track = 3;
    const int sectors = 21;
    std::vector<std::uint8_t> content(sectors * 256);
    std::iota(content.begin(), content.end(), std::uint8_t{7});
    std::vector<std::uint8_t> errors(sectors, 0x01);
    for (std::size_t i = 0; i < std::size(table); ++i)
        errors[i] = table[i].error;
    const media::DiskId id{'A', 'B'};
    const media::GcrTrack gcr = media::encode_track(track, content, errors, id);
    const std::uint8_t disk_id[2] = {'A', 'B'};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Blocks blocks = blocks_of(gcr.bytes, static_cast<int>(i));
        const SectorJudgement judged = judge_sector(blocks.header, blocks.data, disk_id);
        EXPECT_EQ(judged.code, table[i].code) << "error byte " << int(table[i].error);
        // The bytes of the block after the header, whatever the verdict.
        EXPECT_TRUE(std::equal(judged.data.begin(), judged.data.end(), content.begin() + static_cast<std::ptrdiff_t>(i) * 256))
            << "error byte " << int(table[i].error);
        const HeaderFields header = decode_header(blocks.header);
        EXPECT_EQ(header.sector, i);
        EXPECT_EQ(header.track, track);
    }
    // A header the drive read a bit wrong: no longer GCR, so no header.
    Blocks damaged = blocks_of(gcr.bytes, 10);
    damaged.header[6] = 0x00;
    EXPECT_EQ(judge_sector(damaged.header, damaged.data, disk_id).code, 20);
    // A data block with a code that is not GCR.
    Blocks undecodable = blocks_of(gcr.bytes, 11);
    undecodable.data[100] = 0x00;
    EXPECT_EQ(judge_sector(undecodable.header, undecodable.data, disk_id).code, 24);
}

TEST(ReplyCheck, CoversEveryByteAndTheStatus) {
    for (const ReplyCheck kind : {ReplyCheck::exclusive_or, ReplyCheck::rotating}) {
        std::vector<std::uint8_t> reply = {0x01, 0xFF, 0x0F, 0x80, 0x00};
        std::uint8_t check = 0;
        for (std::size_t i = 0; i + 1 < reply.size(); ++i)
            check = static_cast<std::uint8_t>(
                (kind == ReplyCheck::rotating ? (check << 1 | check >> 7) : check) ^ reply[i]);
        reply.back() = check;
        EXPECT_TRUE(reply_check_holds(reply, kind));
        for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
            auto wrong = reply;
            wrong[i] ^= 0x04;
            EXPECT_FALSE(reply_check_holds(wrong, kind)) << "byte " << i;
        }
        // A short reply: the status twice.
        EXPECT_TRUE(reply_check_holds(std::vector<std::uint8_t>{0x02, 0x02}, kind));
        EXPECT_FALSE(reply_check_holds(std::vector<std::uint8_t>{0x02, 0x03}, kind));
    }
    // DATA read wrong over the 8 symbols of two bytes: bits 0, 1, 4 and 5 of
    // both. The exclusive or cannot see it, the rotating check does.
    std::vector<std::uint8_t> reply = {0x01, 0x5A, 0xC3, 0x00};
    reply.back() = 0x01 ^ 0x5A ^ 0xC3;
    auto burst = reply;
    burst[1] ^= 0x33;
    burst[2] ^= 0x33;
    EXPECT_TRUE(reply_check_holds(burst, ReplyCheck::exclusive_or));
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < 3; ++i)
        check = static_cast<std::uint8_t>((check << 1 | check >> 7) ^ reply[i]);
    reply.back() = burst.back() = check;
    EXPECT_TRUE(reply_check_holds(reply, ReplyCheck::rotating));
    EXPECT_FALSE(reply_check_holds(burst, ReplyCheck::rotating));
}

// A SYNC of the DOS's format (5 x $FF after a $55 gap) is delivered as one
// $FF, then byte ready pauses over the other 32 ones and the 8 bits of the
// byte after it: 40 bit cells from the $FF's byte ready to the next. The
// drive counts that time in 13-cycle rounds, less the 70 cycles its loop
// spends outside them, and gets the whole rounds or one more (it looks at
// V once a round): both counts must give the SYNC's length.
TEST(RawTrack, SyncsComeBackAsTheFFBytesByteReadyDidNotDeliver) {
    for (const int up : {0, 1}) {
        const auto rounds = [up](double cells, int zone) {
            return static_cast<int>(std::floor((cells * (16.0 - zone) / 4.0 - 70) / 13)) + up;
        };
        for (int zone = 0; zone <= 3; ++zone) {
            // One $FF delivered (9 ones with the gap's last bit): 4 more.
            EXPECT_EQ(sync_bytes(rounds(40, zone), zone_cell(zone), 9), 4u) << "zone " << zone << " +" << up;
            // None delivered (the byte before ends in one 1): 5.
            EXPECT_EQ(sync_bytes(rounds(48, zone), zone_cell(zone), 1), 5u) << "zone " << zone << " +" << up;
            // A long SYNC: 96 more ones after the $FF.
            EXPECT_EQ(sync_bytes(rounds(104, zone), zone_cell(zone), 9), 12u) << "zone " << zone << " +" << up;
        }
    }
    // A track 200 bytes longer than the DOS's at zone 3 (its cells shorter,
    // as the host finds them from the track's length): 4-5 rounds, 4 more.
    const double longer = 200000.0 / (8 * 7892);
    EXPECT_EQ(sync_bytes(4, longer, 9), 4u);
    EXPECT_EQ(sync_bytes(5, longer, 9), 4u);
    // The shortest time still makes a SYNC of 10 ones.
    EXPECT_EQ(sync_bytes(0, zone_cell(3), 1), 2u);
}

TEST(RawTrack, ATurnIsFoundAndStartsAfterTheLongestStretch) {
    Capture stream;
    // Three syncs round a turn of 30 bytes, then the start again.
    const std::vector<std::uint8_t> turn = {1, 2, 3, 4, 5, 6, 7, 0xFF, 0xFF, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                            19, 20, 21, 22, 0xFF, 0xFF, 25, 26, 27, 28, 0xFF, 0xFF};
    stream.bytes = turn;
    stream.bytes.insert(stream.bytes.end(), turn.begin(), turn.begin() + 12);
    stream.syncs = {{9, 12}, {24, 12}, {30, 12}, {39, 12}};
    EXPECT_EQ(turn_length(stream, 0, 8), 30u);
    RawTrack one;
    one.bytes = turn;
    one.syncs = {{7, 9}, {22, 24}, {28, 0}};
    // The longest stretch runs from byte 9 to 22: the track starts at 22.
    const std::vector<std::uint8_t> out = rotated(one);
    ASSERT_EQ(out.size(), turn.size());
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[2], 25);
    EXPECT_EQ(out[8], 1);
}

} // namespace
} // namespace vestrik::drivecode

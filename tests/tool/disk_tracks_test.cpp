// What a 1541 disk's own blocks say about tracks beyond 35: the block map
// entries of the 40-track DOS variants, told apart from other things kept
// in the same bytes, and file links beyond the last track.
#include "disk_tracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vestrik::tool {
namespace {

using Block = std::vector<std::uint8_t>;

// The offset plus the size of bytes must stay within 256, since std::copy writes without a bounds
// check. The longest use below, 62 characters at 0xab, ends at 0xe9.
Block header_with(std::size_t offset, const std::vector<std::uint8_t> &bytes) {
    Block block(256, 0);
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<long>(offset));
    return block;
}

// Five entries of four bytes, for tracks 36 to 40: the count of free sectors, then a bitmap with
// sector 0 in the lowest bit and a set bit for a free sector. 0x11 is 17, and ff ff 01 sets 8 + 8
// + 1 = 17 bits, so count and bitmap agree.
const std::vector<std::uint8_t> five_free_tracks = {0x11, 0xff, 0xff, 0x01, 0x11, 0xff, 0xff, 0x01, 0x11, 0xff,
                                                     0xff, 0x01, 0x11, 0xff, 0xff, 0x01, 0x11, 0xff, 0xff, 0x01};

TEST(DiskTracks, TheExtendedBlockMapIsToldApartFromWhatElseTheBytesHold) {
    // Count and bitmap have to change together: 0xf8 leaves 5 + 8 + 1 = 14 bits set, which is
    // 0x0e, and 17 - 14 gives the 3 used blocks expected below.
    std::vector<std::uint8_t> used = five_free_tracks;
    used[0] = 0x0e; // track 36: sectors 0 to 2 used
    used[1] = 0xf8;
    const std::string hidden = "a hidden message of the kind some disks keep here, long enough";
    // In the last row count and bits agree at 18, so the set bit for sector 17 is what speaks
    // against it. In the row before, 0x7f leaves 16 bits against a count of 17.
    const struct {
        const char *name;
        Block header;
        const char *layout; // nullptr: none found
        int used;
    } cases[] = {
        {"a plain 1541 disk", Block(256, 0), nullptr, 0},
        {"SpeedDOS, nothing used", header_with(0xc0, five_free_tracks), "SpeedDOS", 0},
        {"SpeedDOS, 3 used", header_with(0xc0, used), "SpeedDOS", 3},
        {"DolphinDOS, 3 used", header_with(0xac, used), "DolphinDOS", 3},
        {"a text in the free bytes", header_with(0xab, std::vector<std::uint8_t>(hidden.begin(), hidden.end())),
         nullptr, 0},
        {"GEOS's signature", header_with(0xad, {'G', 'E', 'O', 'S', ' ', 'f', 'o', 'r', 'm', 'a', 't'}), nullptr, 0},
        {"a count that does not match its bits", header_with(0xc0, {0x11, 0xff, 0x7f, 0x01}), nullptr, 0},
        {"bits beyond sector 16", header_with(0xc0, {0x12, 0xff, 0xff, 0x03}), nullptr, 0},
    };
    for (const auto &c : cases) {
        const auto found = extended_bam(c.header);
        ASSERT_EQ(found.has_value(), c.layout != nullptr) << c.name;
        if (found) {
            EXPECT_STREQ(found->layout, c.layout) << c.name;
            EXPECT_EQ(found->blocks_used, c.used) << c.name;
        }
    }
}

TEST(DiskTracks, FileLinksBeyondTheLastTrackAreFoundAndLoopsEnd) {
    const geometry::Geometry &d64 = geometry::standard(geometry::Kind::d64);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(d64.total_sectors()) * 256, 0);
    const auto block = [&](int track, int sector) { return image.data() + d64.index(track, sector) * 256; };
    // Directory 18/1: "loop" links 17/0 -> 17/1 -> 17/0; "far" 16/0 -> 36/0.
    std::uint8_t *directory = block(18, 1);
    // The track byte before this one stays 0, which ends the directory chain at this block.
    directory[1] = 0xff;
    const auto entry = [&](int slot, const char *name, int track, int sector) {
        // Entries are 32 bytes apart, so a slot runs from 0 to 7. The name field is filled with
        // 0xa0 first, so that the padding remains behind a name shorter than 16 characters.
        std::uint8_t *at = directory + slot * 32;
        at[2] = 0x82;
        at[3] = static_cast<std::uint8_t>(track);
        at[4] = static_cast<std::uint8_t>(sector);
        std::memset(at + 5, 0xa0, 16);
        std::memcpy(at + 5, name, std::strlen(name));
    };
    entry(0, "LOOP", 17, 0);
    block(17, 0)[0] = 17;
    block(17, 0)[1] = 1;
    block(17, 1)[0] = 17;
    block(17, 1)[1] = 0;
    // LOOP is the only file so far and its links never reach a final block, so this call returns
    // only if the search notices that it has come round.
    EXPECT_FALSE(file_beyond(image, d64));
    entry(1, "FAR", 16, 0);
    block(16, 0)[0] = 36;
    const auto beyond = file_beyond(image, d64);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->name, "far");
    EXPECT_EQ(beyond->track, 36);
    // The bytes are the same and only the geometry is wider: whether a link counts as beyond
    // depends on the tracks of the geometry passed in.
    EXPECT_FALSE(file_beyond(image, *geometry::find(geometry::Kind::d64, 40))) << "a 40-track image holds 36";
}

} // namespace
} // namespace vestrik::tool

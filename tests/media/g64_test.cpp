// G64 files: written and read back with every track as it was, also the
// tracks no DOS writes; malformed files refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/g64.h"

namespace {

using namespace vestrik::media;

std::vector<std::uint8_t> sectors_of(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * 256);
    for (auto &b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// Tracks as a copy-protected or oddly mastered disk has them: a longer
// track than any slot of the standard size, a sector with a bad checksum,
// a half-track with data, a track at another density than its number's,
// a per-byte speed map, an empty track.
G64Image unusual_image() {
    G64Image image;
    const DiskId id{'Q', 'R'};
    for (int t = 1; t <= 35; ++t) {
        const int sectors = zone_of_track(t).sectors;
        std::vector<std::uint8_t> errors(static_cast<std::size_t>(sectors), error_ok);
        if (t == 7) errors[3] = error_data_checksum;
        image.positions[static_cast<std::size_t>((t - 1) * 2)] =
            encode_track(t, sectors_of(sectors, static_cast<unsigned>(t)), errors, id);
    }
    GcrTrack &longer = *image.positions[2 * 4]; // track 5
    longer.bytes.insert(longer.bytes.end(), 400, 0x55);     // 8092 > 7928
    image.positions[2 * 17 + 1] = *image.positions[2 * 17]; // 18.5 = 18
    image.positions[2 * 19]->zones = {3};                   // track 20 written at zone 3
    GcrTrack &mapped = *image.positions[2 * 21];            // track 22, half at zone 1
    mapped.zones.assign(mapped.bytes.size(), 2);
    std::fill(mapped.zones.begin(), mapped.zones.begin() + static_cast<std::ptrdiff_t>(mapped.bytes.size() / 2), 1);
    image.positions[2 * 35] = GcrTrack{{}, {0}}; // track 36: present, empty
    return image;
}

TEST(G64, RoundTripKeepsEveryTrackAsItIs) {
    const G64Image image = unusual_image();
    std::string reason;
    auto file = write_g64(image, &reason);
    ASSERT_TRUE(file) << reason;
    EXPECT_EQ(std::string(file->begin(), file->begin() + 8), "GCR-1541");
    EXPECT_EQ((*file)[9], 84);
    EXPECT_EQ((*file)[10] | ((*file)[11] << 8), 8092) << "slot grown to the longest track";
    auto back = read_g64(*file, &reason);
    ASSERT_TRUE(back) << reason;
    ASSERT_EQ(back->positions.size(), image.positions.size());
    for (std::size_t i = 0; i < image.positions.size(); ++i) {
        ASSERT_EQ(back->positions[i].has_value(), image.positions[i].has_value()) << "position " << i;
        if (image.positions[i]) {
            EXPECT_EQ(*back->positions[i], *image.positions[i]) << "position " << i;
        }
    }
    // The bad checksum is still there to be found.
    const auto decoded = decode_track(*back->track(7), 7, 21, DiskId{'Q', 'R'});
    EXPECT_EQ(decoded[3].code, error_data_checksum);
    EXPECT_EQ(decoded[4].code, error_ok);
}

TEST(G64, StandardFileOfAD64) {
    std::vector<std::uint8_t> d64 = sectors_of(683, 9);
    std::string reason;
    auto image = g64_from_d64(d64, &reason);
    ASSERT_TRUE(image) << reason;
    auto file = write_g64(*image, &reason);
    ASSERT_TRUE(file) << reason;
    // As the emulator lays it out: 84 entries, slot 7928, track t at
    // $2AC + (t - 1) * 7930, 684 + 35 * 7930 bytes.
    EXPECT_EQ(file->size(), 684u + 35 * 7930);
    for (int t = 1; t <= 35; ++t) {
        const std::size_t entry = 12 + static_cast<std::size_t>(t - 1) * 2 * 4;
        const std::uint32_t offset = (*file)[entry] | ((*file)[entry + 1] << 8) | ((*file)[entry + 2] << 16);
        EXPECT_EQ(offset, 0x2ACu + static_cast<std::uint32_t>(t - 1) * 7930) << "track " << t;
        EXPECT_EQ((*file)[12 + 84 * 4 + static_cast<std::size_t>(t - 1) * 8], zone_of_track(t).zone);
        EXPECT_EQ((*file)[12 + static_cast<std::size_t>(t - 1) * 8 + 4], 0) << "half-track " << t << ".5 empty";
    }
    EXPECT_FALSE(g64_from_d64(std::vector<std::uint8_t>(1000), &reason));
    EXPECT_NE(reason.find("1000 bytes"), std::string::npos) << reason;
}

TEST(G64, MalformedFilesAreRefusedWithAReason) {
    G64Image one;
    one.positions[0] = encode_track(1, sectors_of(21, 1), {}, DiskId{});
    std::string reason;
    const std::vector<std::uint8_t> good = *write_g64(one, &reason);
    ASSERT_TRUE(read_g64(good, &reason)) << reason;
    const std::size_t first = 12 + 84 * 8; // the track block of track 1

    struct Case {
        const char *what;
        std::vector<std::uint8_t> file;
        const char *says;
    };
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> f = good;
        for (std::uint8_t b : bytes) f[at++] = b;
        return f;
    };
    const Case cases[] = {
        {"empty", {}, "not a G64"},
        {"other signature", patched(0, {'G', 'C', 'R', '-', '1', '5', '4', '2'}), "not a G64"},
        {"double-sided", patched(4, {'1', '5', '7', '1'}), "double-sided"},
        {"version", patched(8, {1}), "version 1"},
        {"no entries", patched(9, {0}), "0 track entries"},
        {"too many entries", patched(9, {85}), "85 track entries"},
        {"cut in the tables", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), "inside its track tables"},
        {"offset past the end", patched(12, {0xFF, 0xFF, 0xFF, 0x00}), "outside"},
        {"offset that wraps", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), "outside"},
        {"offset into the tables", patched(12, {0x10, 0x00, 0x00, 0x00}), "outside"},
        {"longer than the slot", patched(first, {0xF9, 0x1E}), "longer than the file's slot"},
        {"cut in a track", std::vector<std::uint8_t>(good.begin(), good.begin() + first + 100), "past the end"},
        {"speed map outside", patched(12 + 84 * 4, {0x00, 0x00, 0x10, 0x00}), "speed entry"},
    };
    for (const Case &c : cases) {
        reason.clear();
        EXPECT_FALSE(read_g64(c.file, &reason)) << c.what;
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
    }
}

// What the DOS reads off a G64, as a D64: the D64 it was made from, byte
// for byte; with defects, their error bytes and no data where the DOS
// finds none.
TEST(G64, ReadsBackAsTheD64ItWasMadeOf) {
    for (int tracks : {35, 40}) {
        std::vector<std::uint8_t> d64 = sectors_of(tracks == 35 ? 683 : 768, static_cast<unsigned>(tracks));
        std::string reason;
        auto image = g64_from_d64(d64, &reason);
        ASSERT_TRUE(image) << reason;
        auto back = d64_from_g64(*image, &reason);
        ASSERT_TRUE(back) << reason;
        EXPECT_EQ(*back, d64) << tracks << " tracks";
    }
    std::vector<std::uint8_t> d64 = sectors_of(683, 5);
    d64.resize(683 * 257, error_ok);
    d64[683 * 256 + 0] = error_no_header;      // 1/0
    d64[683 * 256 + 3] = error_data_checksum;  // 1/3
    d64[683 * 256 + 400] = error_no_data;      // 20/?
    std::string reason;
    auto back = d64_from_g64(*g64_from_d64(d64, &reason), &reason);
    ASSERT_TRUE(back) << reason;
    ASSERT_EQ(back->size(), d64.size());
    EXPECT_EQ(std::vector<std::uint8_t>(back->begin() + 683 * 256, back->end()),
              std::vector<std::uint8_t>(d64.begin() + 683 * 256, d64.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(back->begin(), back->begin() + 256), std::vector<std::uint8_t>(256, 0))
        << "no data where no header was found";
    EXPECT_TRUE(std::equal(back->begin() + 256, back->begin() + 683 * 256, d64.begin() + 256));

    G64Image empty;
    EXPECT_FALSE(d64_from_g64(empty, &reason));
    EXPECT_NE(reason.find("track 18"), std::string::npos) << reason;
}

TEST(G64, TooLongATrackCannotBeWritten) {
    G64Image image;
    image.positions[0] = GcrTrack{std::vector<std::uint8_t>(70000, 0x55), {3}};
    std::string reason;
    EXPECT_FALSE(write_g64(image, &reason));
    EXPECT_NE(reason.find("70000"), std::string::npos) << reason;
}

} // namespace

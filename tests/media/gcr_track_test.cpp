// GCR tracks: a D64 in the DOS's layout, decoded back with the library's
// codec, gives the image again (error bytes as the errors their defects
// make); the layout's sizes; and the images cc1541 writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/g64.h"
#include "media/gcr_track.h"
#include "media/geometry.h"

namespace {

namespace fs = std::filesystem;
using namespace vestrik::media;
namespace geometry = vestrik::geometry;

struct D64 {
    const geometry::Geometry &layout;
    bool with_errors;
    std::vector<std::uint8_t> bytes;

    D64(int tracks, bool errors, unsigned seed)
        : layout(*geometry::find(geometry::Kind::d64, tracks)), with_errors(errors),
          bytes(layout.image_size(errors)) {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < static_cast<std::size_t>(layout.total_sectors()) * 256; ++i)
            bytes[i] = static_cast<std::uint8_t>(random());
        bam()[0xA2] = 'X';
        bam()[0xA3] = 'Y';
        if (errors)
            for (int i = 0; i < layout.total_sectors(); ++i) error(i) = error_ok;
    }
    std::uint8_t *bam() { return sector(18, 0); }
    std::uint8_t *sector(int t, int s) { return bytes.data() + static_cast<std::size_t>(layout.index(t, s)) * 256; }
    std::uint8_t &error(int index) {
        return bytes[static_cast<std::size_t>(layout.total_sectors()) * 256 + static_cast<std::size_t>(index)];
    }
    std::uint8_t &error(int t, int s) { return error(layout.index(t, s)); }
    DiskId id() { return {bam()[0xA2], bam()[0xA3]}; }
};

// What the DOS reports for a sector whose image error byte is `code`, once
// the defect is on the track; all_no_sync: every sector of its track has $03.
std::uint8_t expected_code(std::uint8_t code, bool all_no_sync) {
    switch (code) {
    case 0x03: return all_no_sync ? 0x03 : 0x02; // without its syncs the header is not found
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x09:
    case 0x0B: return code;
    default: return 0x01; // rendered as no defect at all
    }
}

void expect_image(D64 &d64, const G64Image &g64) {
    for (int t = 1; t <= d64.layout.tracks; ++t) {
        const GcrTrack *track = g64.track(t);
        ASSERT_NE(track, nullptr) << "track " << t;
        const int sectors = d64.layout.sectors_in(t);
        bool all_no_sync = d64.with_errors;
        for (int s = 0; s < sectors && all_no_sync; ++s) all_no_sync = d64.error(t, s) == error_no_sync;
        const auto decoded = decode_track(*track, t, sectors, d64.id());
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(sectors));
        for (int s = 0; s < sectors; ++s) {
            SCOPED_TRACE("sector " + std::to_string(t) + "/" + std::to_string(s));
            const std::uint8_t code = d64.with_errors ? d64.error(t, s) : 0x01;
            const std::uint8_t want = expected_code(code, all_no_sync);
            EXPECT_EQ(decoded[s].code, want) << "image error byte " << int(code);
            if (want == error_no_header || want == error_no_sync) continue; // the DOS never reaches the data
            ASSERT_TRUE(decoded[s].data_found);
            EXPECT_TRUE(std::equal(decoded[s].data.begin(), decoded[s].data.end(), d64.sector(t, s)));
        }
    }
}

TEST(GcrTrack, D64DecodesBackToTheImage) {
    D64 d64(35, false, 1);
    std::string reason;
    auto g64 = g64_from_d64(d64.bytes, &reason);
    ASSERT_TRUE(g64) << reason;
    expect_image(d64, *g64);
}

// Every error byte the D64 can carry, on tracks of every zone of a
// 40-track image; a track whose sectors all lack their syncs has none left.
TEST(GcrTrack, ErrorBytesBecomeTheirDefects) {
    D64 d64(40, true, 2);
    const std::uint8_t codes[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x01};
    for (int t : {1, 20, 27, 33, 38})
        for (int s = 0; s < static_cast<int>(std::size(codes)); ++s) d64.error(t, s) = codes[s];
    // Two neighbours with defects that touch each other's blocks.
    d64.error(2, 4) = 0x03;
    d64.error(2, 5) = 0x02;
    for (int s = 0; s < d64.layout.sectors_in(30); ++s) d64.error(30, s) = 0x03;
    std::string reason;
    auto g64 = g64_from_d64(d64.bytes, &reason);
    ASSERT_TRUE(g64) << reason;
    expect_image(d64, *g64);
}

TEST(GcrTrack, LayoutOfTheDosFormat) {
    struct Row {
        int track, zone, sectors, bytes, sector_size;
    };
    const Row rows[] = {{1, 3, 21, 7692, 362}, {17, 3, 21, 7692, 362}, {18, 2, 19, 7142, 371},
                        {25, 1, 18, 6666, 366}, {31, 0, 17, 6250, 363}, {40, 0, 17, 6250, 363}};
    for (const Row &row : rows) {
        std::vector<std::uint8_t> sectors(static_cast<std::size_t>(row.sectors) * 256, 0x00);
        const GcrTrack track = encode_track(row.track, sectors, {}, DiskId{'A', 'B'});
        EXPECT_EQ(track.bytes.size(), static_cast<std::size_t>(row.bytes)) << "track " << row.track;
        EXPECT_EQ(track.zones, std::vector<std::uint8_t>{static_cast<std::uint8_t>(row.zone)});
        for (int s = 0; s < row.sectors; ++s) {
            const std::size_t at = static_cast<std::size_t>(s * row.sector_size);
            EXPECT_EQ(std::vector<std::uint8_t>(track.bytes.begin() + at, track.bytes.begin() + at + 5),
                      std::vector<std::uint8_t>(5, 0xFF));
            EXPECT_EQ(track.bytes[at + 5], 0x52) << "header block";
            EXPECT_EQ(track.bytes[at + 15], 0x55) << "header gap";
            EXPECT_EQ(track.bytes[at + 24], 0xFF) << "data sync";
            EXPECT_EQ(track.bytes[at + 29], 0x55) << "data block";
        }
        EXPECT_EQ(track.bytes.back(), 0x55) << "tail";
    }
}

fs::path scratch() {
    std::string name = (fs::temp_directory_path() / "gcr-track-XXXXXX").string();
    return ::mkdtemp(name.data());
}

std::vector<std::uint8_t> slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// cc1541 writes a D64 and, with -g, the G64 of the same disk: both decode
// to the same sectors through our reader (cc1541's headers carry the fixed
// ID "2A", not the BAM's), and our G64 of its D64 too.
TEST(GcrTrack, Cc1541ImagesDecodeToTheSameSectors) {
    if (std::system("command -v cc1541 >/dev/null 2>&1") != 0) GTEST_SKIP() << "cc1541 is not installed";
    const fs::path dir = scratch();
    {
        std::ofstream file(dir / "data.bin", std::ios::binary);
        std::mt19937 random(7);
        for (int i = 0; i < 60000; ++i) file.put(static_cast<char>(random()));
    }
    const std::string command = "cd '" + dir.string() + "' && cc1541 -q -n peer -i 'ab 2a' -w data.bin -g peer.g64 peer.d64 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::uint8_t> d64_bytes = slurp(dir / "peer.d64");
    std::string reason;
    auto theirs = read_g64(slurp(dir / "peer.g64"), &reason);
    ASSERT_TRUE(theirs) << reason;
    auto ours = g64_from_d64(d64_bytes, &reason);
    ASSERT_TRUE(ours) << reason;
    const auto &layout = geometry::standard(geometry::Kind::d64);
    ASSERT_EQ(d64_bytes.size(), layout.image_size(false));
    const std::size_t bam = static_cast<std::size_t>(layout.index(18, 0)) * 256;
    const DiskId bam_id{d64_bytes[bam + 0xA2], d64_bytes[bam + 0xA3]};
    for (int t = 1; t <= layout.tracks; ++t) {
        ASSERT_TRUE(theirs->track(t)) << "track " << t;
        EXPECT_EQ(theirs->track(t)->bytes.size(), static_cast<std::size_t>(zone_of_track(t).track_bytes));
        const auto from_theirs = decode_track(*theirs->track(t), t, layout.sectors_in(t), DiskId{'2', 'A'});
        const auto from_ours = decode_track(*ours->track(t), t, layout.sectors_in(t), bam_id);
        for (int s = 0; s < layout.sectors_in(t); ++s) {
            const std::uint8_t *want = d64_bytes.data() + static_cast<std::size_t>(layout.index(t, s)) * 256;
            EXPECT_EQ(from_theirs[s].code, error_ok) << t << "/" << s;
            EXPECT_TRUE(std::equal(from_theirs[s].data.begin(), from_theirs[s].data.end(), want)) << t << "/" << s;
            EXPECT_EQ(from_ours[s].code, error_ok) << t << "/" << s;
            EXPECT_TRUE(std::equal(from_ours[s].data.begin(), from_ours[s].data.end(), want)) << t << "/" << s;
        }
    }
    fs::remove_all(dir);
}

// A track need not be byte-aligned nor start at a sector: the same sectors
// from a stream rotated by any number of bits.
TEST(GcrTrack, DecodesAtAnyBitRotation) {
    D64 d64(35, false, 3);
    const GcrTrack track = encode_track(5, std::span(d64.sector(5, 0), 21 * 256), {}, d64.id());
    for (std::size_t shift : {1u, 3u, 7u, 1000u * 8 + 5, 7691u * 8 + 4}) {
        GcrTrack rotated = track;
        const std::size_t bits = track.bytes.size() * 8;
        for (std::size_t i = 0; i < bits; ++i) {
            const std::size_t from = (i + shift) % bits;
            const int bit = (track.bytes[from / 8] >> (7 - from % 8)) & 1;
            auto &byte = rotated.bytes[i / 8];
            byte = static_cast<std::uint8_t>(bit ? byte | (0x80 >> (i % 8)) : byte & ~(0x80 >> (i % 8)));
        }
        const auto decoded = decode_track(rotated, 5, 21, d64.id());
        for (int s = 0; s < 21; ++s) {
            EXPECT_EQ(decoded[s].code, error_ok) << "shift " << shift << " sector " << s;
            EXPECT_TRUE(std::equal(decoded[s].data.begin(), decoded[s].data.end(), d64.sector(5, s)));
        }
    }
}

} // namespace

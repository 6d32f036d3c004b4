// The geometry tables against the figures of the drives' disks: zones,
// where blocks lie in an image, image sizes and error-info codes.
#include "media/geometry.h"

#include <gtest/gtest.h>

namespace vestrik::geometry {
namespace {

// The figures are written out rather than computed, so a wrong sector count in the geometry tables
// cannot cancel itself out in the comparison.
struct KindCase {
    Kind kind;
    int tracks;
    int sectors;
    std::size_t size;
    std::size_t size_with_errors; // 0: no such variant
};

// Sizes are sectors times 256, plus one byte per sector where error info follows: 683 * 256 =
// 174848, and 174848 + 683 = 175531.
constexpr KindCase kinds[] = {
    {Kind::d64, 35, 683, 174848, 175531}, {Kind::d64, 40, 768, 196608, 197376},
    {Kind::d64, 42, 802, 205312, 206114},
    {Kind::d71, 70, 1366, 349696, 351062}, {Kind::d81, 80, 3200, 819200, 822400},
    {Kind::d80, 77, 2083, 533248, 0},      {Kind::d82, 154, 4166, 1066496, 0},
};

// Goes both ways for each row: from kind and track count to the sizes, then from a size alone back
// to the layout. This needs all the sizes to be distinct, since an image is recognised here by
// nothing but its length.
TEST(Geometry, SizesNameTheLayout) {
    for (const KindCase &c : kinds) {
        const Geometry *geometry = find(c.kind, c.tracks);
        ASSERT_NE(geometry, nullptr) << name_of(c.kind);
        EXPECT_EQ(geometry->total_sectors(), c.sectors) << geometry->name;
        EXPECT_EQ(geometry->image_size(false), c.size) << geometry->name;
        auto layout = layout_for_size(c.size);
        ASSERT_TRUE(layout) << c.size;
        // Compares addresses, so both lookups must hand out the same table entry and not equal
        // copies.
        EXPECT_EQ(layout->geometry, geometry);
        EXPECT_FALSE(layout->error_info);
        // For the D80 and D82 rows this asks for size 0 and the answer goes unread; the loop at
        // the end checks that 0 names no layout.
        layout = layout_for_size(c.size_with_errors);
        if (c.size_with_errors == 0) {
            EXPECT_FALSE(geometry->error_info) << geometry->name;
            continue;
        }
        ASSERT_TRUE(layout) << c.size_with_errors;
        EXPECT_EQ(layout->geometry, geometry);
        EXPECT_TRUE(layout->error_info);
    }
    // Neighbours of real sizes, and the 81-83 track D81 variants, which
    // no drive writes.
    for (std::size_t size : {0u, 174847u, 349695u, 533249u, 533248u + 2083u, 829440u, 1066497u})
        EXPECT_FALSE(layout_for_size(size)) << size;
}

TEST(Geometry, D64ZonesAndSectorOrder) {
    // The first and last track of each zone, where an off-by-one in a boundary would show, then
    // the tracks just outside the disk, which have 0 sectors.
    const int zone_sectors[][2] = {{1, 21},  {17, 21}, {18, 19}, {24, 19}, {25, 18},
                                   {30, 18}, {31, 17}, {40, 17}, {0, 0},   {41, 0}};
    const Geometry &forty = *find(Kind::d64, 40);
    for (const auto &[track, sectors] : zone_sectors)
        EXPECT_EQ(forty.sectors_in(track), sectors) << track;
    EXPECT_EQ(standard(Kind::d64).sectors_in(36), 0) << "a 35-track disk has no track 36";
    EXPECT_EQ(find(Kind::d64, 42)->sectors_in(42), 17);
    // An index counts the sectors of all lower tracks: 768 on tracks 1 to 40 here, and 17 * 21 =
    // 357 before track 18 below.
    EXPECT_EQ(find(Kind::d64, 42)->index(41, 0), 768);
    EXPECT_EQ(forty.index(1, 0), 0);
    EXPECT_EQ(forty.index(18, 0), 357);
    EXPECT_EQ(standard(Kind::d64).index(35, 16), 682);
}

// Tracks number on across the sides, and the second side repeats the zones of the first: D71 track
// 53 is 53 - 35 = 18 and has 19 sectors, D82 track 117 is 117 - 77 = 40 and has 27.
TEST(Geometry, ZonesPerSide) {
    struct Case {
        Kind kind;
        int track;
        int sectors;
    };
    for (const Case &c : {Case{Kind::d71, 35, 17}, Case{Kind::d71, 36, 21}, Case{Kind::d71, 52, 21},
                          Case{Kind::d71, 53, 19}, Case{Kind::d71, 60, 18}, Case{Kind::d71, 66, 17},
                          Case{Kind::d71, 70, 17}, Case{Kind::d71, 71, 0}, Case{Kind::d81, 1, 40},
                          Case{Kind::d81, 80, 40}, Case{Kind::d81, 81, 0}, Case{Kind::d80, 39, 29},
                          Case{Kind::d80, 40, 27}, Case{Kind::d80, 53, 27}, Case{Kind::d80, 54, 25},
                          Case{Kind::d80, 64, 25}, Case{Kind::d80, 65, 23}, Case{Kind::d80, 77, 23},
                          Case{Kind::d80, 78, 0}, Case{Kind::d82, 78, 29}, Case{Kind::d82, 117, 27},
                          Case{Kind::d82, 131, 25}, Case{Kind::d82, 142, 23}, Case{Kind::d82, 154, 23},
                          Case{Kind::d82, 155, 0}, Case{Kind::d82, 0, 0}})
        EXPECT_EQ(standard(c.kind).sectors_in(c.track), c.sectors) << name_of(c.kind) << " track " << c.track;
}

// Offsets are index times 256. D71 track 53 follows 683 sectors of the first side and 357 of the
// second, so 1040 * 256 = 0x41000. The last D82 sector ends exactly at the image size.
TEST(Geometry, BlocksLieWhereTheDrivesKeepThem) {
    struct Case {
        Kind kind;
        int track;
        int sector;
        std::size_t offset;
    };
    for (const Case &c : {Case{Kind::d64, 18, 0, 0x16500}, Case{Kind::d71, 18, 0, 0x16500},
                          Case{Kind::d71, 36, 0, 0x2AB00}, Case{Kind::d71, 53, 0, 0x41000},
                          Case{Kind::d81, 40, 0, 0x61800}, Case{Kind::d80, 38, 0, 0x43100},
                          Case{Kind::d80, 39, 0, 0x44E00}, Case{Kind::d82, 78, 0, 0x82300},
                          Case{Kind::d82, 154, 22, 1066496 - 256}})
        EXPECT_EQ(static_cast<std::size_t>(standard(c.kind).index(c.track, c.sector)) * sector_size, c.offset)
            << name_of(c.kind) << " " << c.track << "/" << c.sector;
}

// Names match in either case but only whole, and a track count outside the tables gives a null
// pointer instead of the nearest layout.
TEST(Geometry, KindsByName) {
    EXPECT_EQ(kind_named("d71"), Kind::d71);
    EXPECT_EQ(kind_named("D82"), Kind::d82);
    EXPECT_FALSE(kind_named("d6"));
    EXPECT_FALSE(kind_named("g64"));
    EXPECT_EQ(standard(Kind::d64).tracks, 35);
    EXPECT_EQ(find(Kind::d81, 83), nullptr);
}

// Codes 2 to 11 are the status less 18, so 5 stands for 23. The two directions are not exact
// inverses: bytes 0 and 1 both mean status 0, which goes back to 1, and bytes 6 and 16 both mean
// 24.
TEST(Geometry, ErrorInfoCodesStandForDriveStatus) {
    const int codes[][2] = {{0, 0},  {1, 0},  {2, 20},  {3, 21},  {4, 22},  {5, 23},  {6, 24}, {7, 25},
                            {8, 26}, {9, 27}, {10, 28}, {11, 29}, {12, 0},  {14, 0},  {15, 74}, {16, 24},
                            {17, 0}, {255, 0}};
    for (const auto &[code, status] : codes)
        EXPECT_EQ(status_for_error_byte(static_cast<std::uint8_t>(code)), status) << code;
    // Statuses below 20 are no errors and become 1, the byte for a good sector.
    const int statuses[][2] = {{0, 1},  {1, 1},  {19, 1}, {20, 2},  {21, 3},
                               {22, 4}, {23, 5}, {27, 9}, {29, 11}, {74, 15}};
    for (const auto &[status, code] : statuses)
        EXPECT_EQ(error_byte_for_status(status), code) << status;
    EXPECT_EQ(error_byte_for_status(62), 4) << "any other loss counts as a missing data block";
}

} // namespace
} // namespace vestrik::geometry

// D64 geometry: zones, sector order, image sizes and error bytes.
#include "d64_layout.h"

#include <gtest/gtest.h>

namespace vestrik::tool {
namespace {

TEST(D64LayoutTest, ZonesAndSectorOrder) {
    // Both edges of each zone are listed, so a boundary off by one track shows up. Tracks 0 and 41
    // lie just outside the range and yield 0 sectors.
    const int zone_sectors[][2] = {{1, 21},  {17, 21}, {18, 19}, {24, 19}, {25, 18},
                                   {30, 18}, {31, 17}, {40, 17}, {0, 0},   {41, 0}};
    for (const auto &[track, sectors] : zone_sectors)
        EXPECT_EQ(sectors_per_track(track), sectors) << track;
    EXPECT_EQ(sector_count(35), 683);
    EXPECT_EQ(sector_count(40), 768);
    EXPECT_EQ(sector_index(1, 0), 0);
    // Seventeen tracks of 21 sectors come first: 17 * 21 = 357.
    EXPECT_EQ(sector_index(18, 0), 357);
    // The last index is one below the 683 sectors of a 35-track disk.
    EXPECT_EQ(sector_index(35, 16), 682);
}

TEST(D64LayoutTest, ImageSizesNameTheGeometry) {
    struct Case {
        size_t size;
        int tracks;
        bool error_info;
    };
    // A sector takes 256 bytes, plus one when error info is appended: 683 * 256 = 174848, and
    // 174848 + 683 = 175531.
    for (const Case &c :
         {Case{174848, 35, false}, Case{175531, 35, true}, Case{196608, 40, false}, Case{197376, 40, true}}) {
        const auto geometry = geometry_for_size(c.size);
        ASSERT_TRUE(geometry.has_value()) << c.size;
        EXPECT_EQ(geometry->tracks, c.tracks);
        EXPECT_EQ(geometry->error_info, c.error_info);
        EXPECT_EQ(image_size(*geometry), c.size);
    }
    for (const size_t size : {size_t{0}, size_t{174847}, size_t{174849}, size_t{1} << 20})
        EXPECT_FALSE(geometry_for_size(size).has_value()) << size;
}

TEST(D64LayoutTest, ErrorBytesStandForDriveStatus) {
    // From 20 to 29 the listed codes are the status minus 18, so 27 gives 9; 74 has its own code,
    // 15.
    const int pairs[][2] = {{0, 1}, {1, 1}, {19, 1}, {20, 2}, {21, 3}, {22, 4}, {23, 5}, {27, 9}, {29, 11}, {74, 15}};
    for (const auto &[status, code] : pairs)
        EXPECT_EQ(error_byte_for_status(status), code) << status;
    EXPECT_EQ(error_byte_for_status(62), 4) << "any other loss counts as a missing data block";
}

} // namespace
} // namespace vestrik::tool

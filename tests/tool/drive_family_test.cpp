// The drive families the tool reads and writes images for.
#include "drive_family.h"

#include <gtest/gtest.h>

namespace vestrik::tool {
namespace {

using geometry::Kind;

TEST(DriveFamilyTest, EveryDriveTypeTakesItsFamilysDisks) {
    struct Case {
        // One row per drive type: native is the family's own format, and takes lists each format
        // its disks may have.
        cbm_device_type type;
        Kind native;
        std::vector<Kind> takes;
    };
    const Case cases[] = {
        {DEVICE_TYPE_1541, Kind::d64, {Kind::d64}},           {DEVICE_TYPE_1570, Kind::d64, {Kind::d64}},
        {DEVICE_TYPE_1571, Kind::d71, {Kind::d71, Kind::d64}}, {DEVICE_TYPE_1581, Kind::d81, {Kind::d81}},
        {DEVICE_TYPE_2031, Kind::d64, {Kind::d64}},           {DEVICE_TYPE_4040, Kind::d64, {Kind::d64}},
        {DEVICE_TYPE_8050, Kind::d80, {Kind::d80}},           {DEVICE_TYPE_8250, Kind::d82, {Kind::d82, Kind::d80}},
    };
    for (const Case &c : cases) {
        // An unmapped type gives a null pointer, so the assertion ends the test before family is
        // dereferenced.
        const geometry::Family *family = family_of(c.type);
        ASSERT_NE(family, nullptr) << c.type;
        EXPECT_EQ(family->native, c.native) << c.type;
        // Goes over all five kinds, not just the accepted ones: for the 1571, d71 and d64 must be
        // taken while d81, d80 and d82 must be refused.
        for (Kind kind : {Kind::d64, Kind::d71, Kind::d81, Kind::d80, Kind::d82})
            EXPECT_EQ(family->takes_kind(kind), std::find(c.takes.begin(), c.takes.end(), kind) != c.takes.end())
                << c.type << " " << geometry::name_of(kind);
    }
    EXPECT_EQ(family_of(DEVICE_TYPE_UNKNOWN), nullptr);
}

TEST(DriveFamilyTest, FormatNames) {
    EXPECT_EQ(parse_kind("d81"), Kind::d81);
    EXPECT_EQ(parse_kind("D80"), Kind::d80);
    // A prefix shared by d80, d81 and d82 must not match one of them.
    EXPECT_FALSE(parse_kind("d8"));
    EXPECT_EQ(kind_text(geometry::standard(Kind::d82)), "D82 (8250)");
}

} // namespace
} // namespace vestrik::tool

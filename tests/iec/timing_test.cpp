// Every named time of the bus protocol lies in the range the bus
// description gives it (one row per constant, in timing.cpp).
#include <gtest/gtest.h>

#include "timing.h"

namespace {

using namespace vestrik::iec;

TEST(IecTiming, EveryConstantWithinItsDocumentedRange) {
    ASSERT_FALSE(timing_rows().empty());
    for (const TimingRow &row : timing_rows()) {
        EXPECT_GE(row.value, row.minimum) << row.name;
        if (row.maximum >= 0) {
            EXPECT_LE(row.value, row.maximum) << row.name;
        }
    }
}

TEST(IecTiming, ProtocolLimitOfA1541Talker) {
    // ≈1.5 ms of bits plus the ≈350 µs gap: about 500 bytes a second.
    const Nanoseconds byte = ideal_drive_byte_time(drive_timing);
    EXPECT_GT(byte, microseconds(1500));
    EXPECT_LT(byte, microseconds(2200));
}

} // namespace

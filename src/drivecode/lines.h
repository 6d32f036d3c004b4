// The bus lines as the host side of a drive program's transfer sees them:
// read them, drive the host's own outputs, and wait against the clock the
// lines are timed by. Over a bound plugin (plugin_lines) this is the iec_*
// entry points and the optional clock and bounded wait; tests put the
// simulated bus behind it directly.
#pragma once

#include <cstdint>
#include <memory>

#include "vestrik.h"

namespace vestrik::drivecode {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds microseconds(std::int64_t us) { return us * 1000; }
inline constexpr Nanoseconds milliseconds(std::int64_t ms) { return ms * 1000000; }

// Line masks as the serial bus plugins give them (a set bit: asserted).
inline constexpr int data_line = 0x01;
inline constexpr int clock_line = 0x02;
inline constexpr int atn_line = 0x04;

class Lines {
  public:
    virtual ~Lines() = default;
    virtual Nanoseconds now() = 0;
    // The asserted lines; negative when they cannot be read.
    virtual int read() = 0;
    // The host's own outputs: asserts assert_mask, then releases release_mask.
    virtual void drive(int assert_mask, int release_mask) = 0;
    // Reads until (lines & mask) == state or the clock reaches deadline;
    // returns the last read. mask 0: holds the lines until deadline.
    virtual int wait_until(int mask, int state, Nanoseconds deadline) = 0;
};

// The lines of the bound plugin for handle.
std::unique_ptr<Lines> plugin_lines(cbm_handle handle);

} // namespace vestrik::drivecode

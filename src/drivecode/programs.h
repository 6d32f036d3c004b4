// The drive programs the library carries (drivecode/*.s, assembled at build
// time): where each loads and starts, and its bytes.
#pragma once

#include <cstdint>
#include <span>

namespace vestrik::drivecode {

// How a program checks its replies (the last byte of each): the exclusive
// or of the bytes before it, or each byte exclusive-or-ed into the check
// rotated left by one (which also shows the same bits wrong in bytes next
// to each other, as a burst on a line makes them).
enum class ReplyCheck { exclusive_or, rotating };

struct Program {
    const char *name;
    std::uint16_t load_address; // also where M-E starts it
    std::span<const std::uint8_t> code;
    // Where its replies start: its code from there on (what runs once, at
    // its start) does not survive a reply and is uploaded again before
    // another M-E.
    std::uint16_t reply_address;
    ReplyCheck check;
};

const Program &fastread_program();
const Program &rawread_program();

} // namespace vestrik::drivecode

// The drive's memory commands as they go out on the command channel.
#pragma once

#include <array>
#include <cstddef>

namespace vestrik::drive {

inline constexpr unsigned char memory_write = 'W';
inline constexpr unsigned char memory_read = 'R';

// "M-" and the operation letter, the address bits 0-7 and 8-15 (higher bits
// are dropped, so addresses wrap at 65536) and the count byte (the caller
// gives 256 as 0).
constexpr std::array<unsigned char, 6> memory_command(unsigned char operation, unsigned address,
                                                      std::size_t count) noexcept {
    return {'M', '-', operation, static_cast<unsigned char>(address & 0xFFU),
            static_cast<unsigned char>((address >> 8) & 0xFFU),
            static_cast<unsigned char>(count & 0xFFU)};
}

} // namespace vestrik::drive

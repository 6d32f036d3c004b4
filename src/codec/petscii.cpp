#include "codec/petscii.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guard.h"
#include "vestrik.h"

namespace vestrik::codec {
namespace {

// Sixteen codes side by side. The compilers lower the arithmetic to SIMD
// where the target has it and to plain byte code where it does not, so the
// rules below exist once and need no per-character branches.
typedef std::uint8_t Block __attribute__((vector_size(16)));
constexpr std::size_t block_size = sizeof(Block);

// A lane comparison gives all ones (true) or all zeros in each lane.
template <typename Comparison>
Block lanes(Comparison comparison) noexcept {
    return (Block)comparison;
}

Block petscii_to_ascii_block(Block code) noexcept {
    const Block group = code & 0xE0; // which run of 32 codes
    const Block digits_and_signs = lanes(group == 0x20);          // 0x20-0x3F stay
    const Block letters = lanes((code & 0xC0) == 0x40);           // 0x40-0x7F
    const Block not_at_sign = lanes((code & 0x1F) != 0);          // 0x40, 0x60 stay
    const Block shifted_letters = lanes(group == 0xC0);           // 0xC0-0xDF
    const Block line_end = lanes(code == 0x0A) | lanes(code == 0x0D);
    const Block shifted_space = lanes((code & 0xBF) == 0xA0);     // 0xA0, 0xE0
    const Block kept = digits_and_signs | letters | shifted_letters;
    const Block flip = (letters & not_at_sign & 0x20) | (shifted_letters & 0x80);
    const Block unprintable = ~(kept | line_end | shifted_space);
    return (kept & (code ^ flip)) | (line_end & 0x0A) | (shifted_space & 0x20) |
           (unprintable & 0x2E);
}

Block ascii_to_petscii_block(Block code) noexcept {
    // Unsigned wrap-around turns each range test into one comparison.
    const Block upper_case = lanes(Block(code - 0x41) < 26);   // 0x41-0x5A
    const Block around_lower = lanes(Block(code - 0x5B) < 36); // 0x5B-0x7E
    return code ^ ((upper_case & 0x80) | (around_lower & 0x20));
}

template <Block (*convert)(Block)>
char convert_character(char character) noexcept {
    Block code{};
    code[0] = static_cast<std::uint8_t>(character);
    return static_cast<char>(convert(code)[0]);
}

// The string is measured first and then converted with its length known, so
// whole blocks can be loaded and stored without ever touching a byte past
// the terminator. That gives the same bytes as converting one byte at a time
// until the terminator: no rule turns a nonzero code into 0, so the
// terminator found first is the one a byte-wise pass would stop at, and
// each byte is still read before it is replaced and replaced once.
template <Block (*convert)(Block)>
char *convert_string(char *string) noexcept {
    if (string == nullptr) {
        return nullptr;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(string);
    const std::size_t length = std::strlen(string);
    std::size_t done = 0;
    for (; done + block_size <= length; done += block_size) {
        Block block;
        std::memcpy(&block, bytes + done, block_size);
        block = convert(block);
        std::memcpy(bytes + done, &block, block_size);
    }
    if (done < length) {
        Block block{};
        std::memcpy(&block, bytes + done, length - done);
        block = convert(block);
        std::memcpy(bytes + done, &block, length - done);
    }
    return string;
}

} // namespace

char petscii_to_ascii_character(char character) noexcept {
    return convert_character<petscii_to_ascii_block>(character);
}

char ascii_to_petscii_character(char character) noexcept {
    return convert_character<ascii_to_petscii_block>(character);
}

char *petscii_to_ascii_string(char *string) noexcept {
    return convert_string<petscii_to_ascii_block>(string);
}

char *ascii_to_petscii_string(char *string) noexcept {
    return convert_string<ascii_to_petscii_block>(string);
}

} // namespace vestrik::codec

using vestrik::support::guard;

extern "C" {

char cbm_petscii2ascii_c(char character) {
    return guard('.', [&] { return vestrik::codec::petscii_to_ascii_character(character); });
}

char cbm_ascii2petscii_c(char character) {
    return guard(character, [&] { return vestrik::codec::ascii_to_petscii_character(character); });
}

char *cbm_petscii2ascii(char *string) {
    return guard(string, [&] { return vestrik::codec::petscii_to_ascii_string(string); });
}

char *cbm_ascii2petscii(char *string) {
    return guard(string, [&] { return vestrik::codec::ascii_to_petscii_string(string); });
}

} // extern "C"

#include "codec/petscii.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/processor.h"
#include "support/guard.h"
#include "vestrik.h"

namespace vestrik::codec {
namespace {

// Thirty-two codes side by side for strings; the compilers lower the
// arithmetic to SIMD where the target has it and to plain byte code where it
// does not. The rules are written once, for any kind of lanes: a Block for
// strings, a single byte for one character. Lanes travel by reference: a
// 32-byte vector passed by value would change the calling convention between
// the AVX2 and the baseline builds of the string loops.
typedef std::uint8_t Block __attribute__((vector_size(32)));
constexpr std::size_t block_size = sizeof(Block);

template <typename Lanes, std::uint8_t value>
constexpr Lanes every = Lanes{} + value;

// Each rule is a select, tried in order: the first rule whose test holds
// decides, as in a chain of ifs, but lane by lane over a whole block. The
// last two stand for the printable test of the default locale, written out
// so that the process's locale cannot change it: of the codes left there,
// 0x20-0x3F are printable and everything else becomes a full stop.
struct PetsciiToAscii {
    template <typename Lanes>
    [[gnu::always_inline]] static void convert(Lanes &lanes) noexcept {
        const Lanes code = lanes;
        lanes = Lanes(((code == 0x0A) | (code == 0x0D)) ? every<Lanes, 0x0A>  // line ends
                      : ((code & 0xBF) == 0xA0)         ? every<Lanes, 0x20>  // shifted spaces 0xA0, 0xE0
                      : ((code & 0xDF) == 0x40)         ? code                // 0x40, 0x60
                      : ((code & 0xC0) == 0x40)         ? Lanes(code ^ 0x20)  // 0x41-0x7F: swap case
                      : ((code & 0xE0) == 0xC0)         ? Lanes(code ^ 0x80)  // 0xC0-0xDF: upper case
                      : ((code & 0xE0) == 0x20)         ? code                // digits and signs
                                                        : every<Lanes, 0x2E>); // no counterpart
    }
};

struct AsciiToPetscii {
    template <typename Lanes>
    [[gnu::always_inline]] static void convert(Lanes &lanes) noexcept {
        const Lanes code = lanes;
        // Unsigned wrap-around turns each range test into one comparison.
        lanes = Lanes((Lanes(code - 0x41) < 26)   ? Lanes(code | 0x80) // A-Z to the shifted letters
                      : (Lanes(code - 0x5B) < 36) ? Lanes(code ^ 0x20) // a-z and the signs around them
                                                  : code);
    }
};

template <typename Direction>
[[gnu::always_inline]] inline char convert_character(char character) noexcept {
    auto code = static_cast<std::uint8_t>(character);
    Direction::convert(code);
    return static_cast<char>(code);
}

// The string is measured first and then converted with its length known, so
// whole blocks can be loaded and stored without ever touching a byte past
// the terminator. That gives the same bytes as converting one byte at a time
// until the terminator: no rule turns a nonzero code into 0, so the
// terminator found first is the one a byte-wise pass would stop at, and
// each byte is still read before it is replaced and replaced once.
template <typename Direction>
[[gnu::always_inline]] inline char *convert_string(char *string) noexcept {
    if (string == nullptr) {
        return nullptr;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(string);
    const std::size_t length = std::strlen(string);
    std::size_t done = 0;
    for (; done + block_size <= length; done += block_size) {
        Block block;
        std::memcpy(&block, bytes + done, block_size);
        Direction::convert(block);
        std::memcpy(bytes + done, &block, block_size);
    }
    if (done < length) {
        // The last part of a block: only its own bytes are read and written.
        const std::size_t part = length - done;
        Block block{};
        std::memcpy(&block, bytes + done, part);
        Direction::convert(block);
        std::memcpy(bytes + done, &block, part);
    }
    return string;
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop compiled for AVX2: a whole block per instruction.
template <typename Direction>
[[gnu::target("avx2")]] char *convert_string_avx2(char *string) noexcept {
    return convert_string<Direction>(string);
}
#else
template <typename Direction>
char *convert_string_avx2(char *string) noexcept {
    return convert_string<Direction>(string);
}
#endif

template <typename Direction>
char *convert_string_with(char *string, InstructionSet set) noexcept {
    return set == InstructionSet::avx2 ? convert_string_avx2<Direction>(string) : convert_string<Direction>(string);
}

InstructionSet best_instruction_set() noexcept {
    static const InstructionSet best =
        instruction_set_available(InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::baseline;
    return best;
}

} // namespace

bool instruction_set_available(InstructionSet set) noexcept {
    return set == InstructionSet::baseline || processor_has_avx2();
}

char petscii_to_ascii_character(char character) noexcept {
    return convert_character<PetsciiToAscii>(character);
}

char ascii_to_petscii_character(char character) noexcept {
    return convert_character<AsciiToPetscii>(character);
}

char *petscii_to_ascii_string(char *string, InstructionSet set) noexcept {
    return convert_string_with<PetsciiToAscii>(string, set);
}

char *ascii_to_petscii_string(char *string, InstructionSet set) noexcept {
    return convert_string_with<AsciiToPetscii>(string, set);
}

char *petscii_to_ascii_string(char *string) noexcept {
    return petscii_to_ascii_string(string, best_instruction_set());
}

char *ascii_to_petscii_string(char *string) noexcept {
    return ascii_to_petscii_string(string, best_instruction_set());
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

// Arbitrary bytes, terminated, through both PETSCII string conversions: the
// conversion stops at the first NUL, keeps the length, leaves everything
// after the terminator alone, and agrees byte for byte with the
// single-character functions. The string is a heap block of exactly its
// size, so a read or write past it is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vestrik.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check(const std::uint8_t *data, std::size_t size, char *(*convert)(char *), char (*character)(char)) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.shrink_to_fit();
    const std::vector<char> original = text;
    const std::size_t length = std::strlen(text.data());
    require(convert(text.data()) == text.data());
    for (std::size_t i = 0; i < length; ++i) {
        require(text[i] == character(original[i]));
        require(text[i] != '\0');
    }
    require(std::memcmp(text.data() + length, original.data() + length, text.size() - length) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    check(data, size, cbm_petscii2ascii, cbm_petscii2ascii_c);
    check(data, size, cbm_ascii2petscii, cbm_ascii2petscii_c);
    return 0;
}

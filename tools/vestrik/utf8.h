// UTF-8 text as the command line and the terminal carry it: one character
// at a time, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrik::tool {

struct Utf8Character {
    char32_t code = 0;  // the character; the byte itself when not valid
    std::size_t length = 1; // bytes it takes (1 for a byte that is no UTF-8)
    bool valid = false;
};

// The character that starts at byte at of text (at < text.size()). Overlong
// forms, surrogates and cut-off sequences are not valid: each of their
// bytes is taken alone.
Utf8Character decode_utf8(std::string_view text, std::size_t at);

std::string encode_utf8(char32_t code);

} // namespace vestrik::tool

/*
 * Each function copies its input and converts the copy one character at a time, so the length
 * stays the same.
 */
#include "petscii_text.h"

#include <vestrik.h>


namespace vestrik::tool {

std::string to_petscii(std::string_view ascii) {
    std::string text(ascii);
    for (char &c : text)
        c = cbm_ascii2petscii_c(c);
    return text;
}

std::string to_ascii(std::string_view petscii) {
    std::string text(petscii);
    for (char &c : text)
        c = cbm_petscii2ascii_c(c);
    return text;
}

} // namespace vestrik::tool

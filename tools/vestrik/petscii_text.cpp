#include "petscii_text.h"

#include <vestrik.h>

#include <cstring>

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

std::string status_text(const char *petscii) {
    std::string text = to_ascii(std::string_view(petscii, std::strlen(petscii)));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace vestrik::tool

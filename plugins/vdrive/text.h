// Small text helpers shared by the settings and the model table.
#pragma once

#include <cctype>
#include <string_view>

namespace vestrik::vdrive {

// Equal apart from the case of ASCII letters.
inline bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace vestrik::vdrive

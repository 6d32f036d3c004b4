// Small text helpers shared by the settings, the fault lists and the model
// table (and the serial bus plugin's settings).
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

// Without the blanks and tabs around it.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Hands each comma-separated item of text to each(item), trimmed, leaving
// out empty ones. A false from each stops the walk and is returned.
template <typename Each>
bool for_each_item(std::string_view text, Each &&each) {
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (!item.empty() && !each(item))
            return false;
    }
    return true;
}

} // namespace vestrik::vdrive

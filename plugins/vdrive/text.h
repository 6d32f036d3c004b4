// Small text helpers shared by the settings, the fault lists and the model
// table (and the serial bus plugin's settings).
#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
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

// A whole decimal number and nothing else around it.
inline std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An item of a fault or setting list, "name:number", split at its colon
// with both parts trimmed; value is empty when the number is missing or is
// not a whole decimal number.
struct NamedNumber {
    std::string_view name;
    std::optional<std::uint64_t> value;
};
inline NamedNumber named_number(std::string_view item) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos)
        return {trimmed(item), std::nullopt};
    return {trimmed(item.substr(0, colon)), decimal(trimmed(item.substr(colon + 1)))};
}

} // namespace vestrik::vdrive

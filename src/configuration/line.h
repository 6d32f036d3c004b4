// How one line of a configuration file is split into its parts, and how the
// parts are put back together. Reading, writing back and the check that a
// stored value will read back as itself all go through these two functions,
// so the three can never disagree about the format.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vestrik::configuration {

enum class LineKind { Comment, Header, Entry };

// Views into the line that was parsed.
struct ParsedLine {
    LineKind kind;
    std::string_view name;                 // Header: the section name
    std::string_view key;                  // Entry: "" for a line without "="
    std::optional<std::string_view> value; // Entry: none for a comment line
    std::string_view comment;              // trailing white space and comment
};

// TAB, LF, CR and SPACE, nothing else.
constexpr bool is_white_space(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// A record's text as a view; none reads as "".
constexpr std::string_view text_of(const char *text) noexcept {
    return text != nullptr ? std::string_view{text} : std::string_view{};
}

// line holds no LF.
ParsedLine parse_line(std::string_view line) noexcept;

// The pieces that make up the written line (without its LF).
using LinePieces = std::array<std::string_view, 4>;
constexpr LinePieces header_pieces(std::string_view name, std::string_view comment) noexcept {
    return {"[", name, "]", comment};
}
constexpr LinePieces entry_pieces(std::string_view key, std::string_view value,
                                  std::string_view comment) noexcept {
    return {key, key.empty() ? std::string_view{} : std::string_view{"="}, value, comment};
}

} // namespace vestrik::configuration

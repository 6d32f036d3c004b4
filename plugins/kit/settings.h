// Reading a plugin's section of the configuration file: the section's keys
// and the line each was read from, yes/no flags, comma-separated lists and
// their name:number items, and the table of the keys a plugin knows. Every
// plugin reads its settings through these, so that all sections take the
// same words.
#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vestrik::kit {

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

// "1", "yes", "true", "on" and their opposites (and the empty value, which
// says no), in any case; nullopt for anything else.
std::optional<bool> parse_flag(std::string_view text);
// The words parse_flag takes, for messages.
inline constexpr const char *flag_words = "1/0, yes/no, true/false, on/off";

// A value of one key as the configuration holds it; nullopt when the key is
// absent.
using Lookup = std::function<std::optional<std::string>(const char *key)>;

// A flag: an absent key leaves *value as it was; false with the reason
// (key, value, the words taken) for a value that is neither yes nor no.
bool read_flag(const Lookup &keys, const char *key, bool *value, std::string *reason);

// A key a plugin reads from its section. A protecting key keeps the plugin
// from writing where the user asked it not to: an unknown key that looks
// like one must not be ignored.
struct KnownKey {
    std::string_view name;
    bool protects = false;
};

// The known key nearest to an unknown one (case, '-' and '_' aside, then by
// edit distance), nullptr when none is near enough to be meant.
const KnownKey *nearest_key(std::string_view unknown, std::span<const KnownKey> known);

// Whether a key's name says it protects (write-protect, nowrite, ro, ...),
// case, '-' and '_' aside: an unknown one is then refused even where no
// known key is near it.
bool names_protection(std::string_view key);

// One section of a configuration file, as a plugin reads it.
class Section {
public:
    // Section name of the default configuration file (no file: no keys).
    static Section configured(const char *name);
    // Keys from elsewhere (tests, a section read by another reader).
    explicit Section(Lookup lookup);
    ~Section();
    Section(Section &&) noexcept;
    Section &operator=(Section &&) noexcept;

    std::optional<std::string> operator()(const char *key) const { return lookup_(key); }
    const Lookup &lookup() const { return lookup_; }
    // The keys the section holds, in file order (empty for a Section built
    // over a lookup).
    std::vector<std::string> keys() const;
    // The file the section was read from, "" for none.
    const std::string &path() const { return path_; }
    const std::string &name() const { return name_; }
    // The 1-based line a key was read from, 0 when unknown.
    int line_of(const char *key) const;

    // A Section over a lookup that still knows its file and name (tests).
    Section(Lookup lookup, std::string name, std::string path, std::vector<std::string> keys);

private:
    struct File;
    Section(std::unique_ptr<File> file, std::string name, std::string path);

    std::unique_ptr<File> file_;
    std::string name_;
    std::string path_;
    Lookup lookup_;
    std::vector<std::string> given_keys_;
};

// A key of the section that the plugin does not know, as the notice names
// it: "FILE:LINE: unknown key 'read-only' in [vdrive]; did you mean
// 'readonly'?". protects: its nearest known key is a protecting one (or,
// with none near, its name says it protects), so that ignoring it could
// write where the user meant to protect: refuse.
struct UnknownKey {
    std::string text;
    bool protects = false;
};
std::vector<UnknownKey> unknown_keys(const Section &section, std::span<const KnownKey> known);

} // namespace vestrik::kit

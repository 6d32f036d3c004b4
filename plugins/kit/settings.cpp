/*
 * Opens the library's default configuration file, answers lookups in one section of it and checks
 * the keys found there. Section::configured ties the open handle to the Section, whose lookup asks
 * the library afresh on each call; read_flag sends the text it gets from a lookup through
 * parse_flag. unknown_keys compares the section's keys with a plugin's table and words a message
 * for each stranger.
 */
#include "kit/settings.h"

#include <algorithm>

#include "spelling/edit_distance.h"
#include "vestrik.h"

namespace vestrik::kit {

namespace {

// Text allocated by the library goes back through its own free function, on early returns too.
struct TextFree {
    void operator()(char *text) const { cbmlibmisc_strfree(text); }
};
using LibraryText = std::unique_ptr<char, TextFree>;

// Lower case, without '-' and '_': "Read_Only" and "read-only" are "readonly".
std::string folded(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '-' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<bool> parse_flag(std::string_view text) {
    for (const char *yes : {"1", "yes", "true", "on"})
        if (equal_folded(text, yes))
            return true;
    for (const char *no : {"0", "no", "false", "off", ""})
        if (equal_folded(text, no))
            return false;
    return std::nullopt;
}

const KnownKey *nearest_key(std::string_view unknown, std::span<const KnownKey> known) {
    const std::string wanted = folded(unknown);
    const KnownKey *best = nullptr;
    std::size_t best_distance = 0;
    for (const KnownKey &key : known) {
        const std::size_t distance = spelling::edit_distance(wanted, folded(key.name));
        // Among equally near keys the first in the table wins.
        if (!best || distance < best_distance) {
            best = &key;
            best_distance = distance;
        }
    }
    // One slip in a short word, two in a longer one, three in a long one;
    // beyond that the key is something else.
    const std::size_t near_enough = wanted.size() <= 4 ? 1 : wanted.size() <= 8 ? 2 : 3;
    // The length is that of the folded unknown key: "devise" has 6 letters, may be 2 off and is 1
    // from "device". An empty table leaves best null.
    return best && best_distance <= near_enough ? best : nullptr;
}

bool names_protection(std::string_view key) {
    const std::string word = folded(key);
    for (const char *part : {"protect", "readonly", "nowrite", "writeonce"})
        if (word.find(part) != std::string::npos)
            return true;
    // Too short to search for as parts: "ro" also sits in "drop", so the whole folded key must
    // match.
    return word == "ro" || word == "wp";
}

// Owns the open handle, null when nothing was opened. It sits behind a unique_ptr, so moving a
// Section neither closes nor reopens the file.
struct Section::File {
    configuration_handle handle = nullptr;
    ~File() {
        if (handle)
            vestrik_configuration_close(handle);
    }
};

Section::Section(Lookup lookup) : lookup_(std::move(lookup)) {}

Section::Section(Lookup lookup, std::string name, std::string path, std::vector<std::string> keys)
    : name_(std::move(name)), path_(std::move(path)), lookup_(std::move(lookup)), given_keys_(std::move(keys)) {}

Section::Section(std::unique_ptr<File> file, std::string name, std::string path)
    : file_(std::move(file)), name_(std::move(name)), path_(std::move(path)) {
    // The lambda holds the handle and its own copy of the name, not this, so it stays valid when
    // the Section moves. A copy of the lookup must not outlive the Section, because File closes
    // the handle.
    lookup_ = [handle = file_->handle, section = name_](const char *key) -> std::optional<std::string> {
        char *value = nullptr;
        if (!handle || vestrik_configuration_get_data(handle, section.c_str(), key, &value) != 0)
            return std::nullopt;
        const LibraryText owned(value);
        return std::string(value ? value : "");
    };
}

// Defaulted here, where File is complete, because unique_ptr needs the full type to delete it.
Section::~Section() = default;
Section::Section(Section &&) noexcept = default;
Section &Section::operator=(Section &&) noexcept = default;

Section Section::configured(const char *name) {
    // File is made even without a path or when the open fails, since the constructor reads
    // file_->handle; lookups then give nullopt.
    auto file = std::make_unique<File>();
    const LibraryText path(configuration_get_default_filename());
    if (path)
        file->handle = vestrik_configuration_open(path.get());
    std::string opened = file->handle ? path.get() : "";
    return Section(std::move(file), name, std::move(opened));
}

std::vector<std::string> Section::keys() const {
    std::vector<std::string> keys;
    if (!file_ || !file_->handle)
        return given_keys_;
    vestrik_configuration_enum_data(
        file_->handle, name_.c_str(),
        [](configuration_handle, const char *, const char *key, void *context) {
            if (key && *key)
                static_cast<std::vector<std::string> *>(context)->emplace_back(key);
            return 0;
        },
        &keys);
    return keys;
}

int Section::line_of(const char *key) const {
    return file_ && file_->handle ? vestrik_configuration_line_of(file_->handle, name_.c_str(), key) : 0;
}

std::vector<UnknownKey> unknown_keys(const Section &section, std::span<const KnownKey> known) {
    std::vector<UnknownKey> unknown;
    for (const std::string &key : section.keys()) {
        // The match is exact: with "readonly" in the table, "Read-Only" is still unknown, though
        // nearest_key finds it at distance 0.
        if (std::any_of(known.begin(), known.end(), [&](const KnownKey &k) { return k.name == key; }))
            continue;
        const int line = section.line_of(key.c_str());
        std::string text = section.path().empty() ? std::string() : section.path() + ":";
        if (line > 0)
            text += std::to_string(line) + ":";
        if (!text.empty())
            text += " ";
        text += "unknown key '" + key + "' in [" + section.name() + "]";
        UnknownKey found;
        if (const KnownKey *nearest = nearest_key(key, known)) {
            text += "; did you mean '" + std::string(nearest->name) + "'?";
            found.protects = nearest->protects;
        } else if (names_protection(key)) {
            // Far from every known key, but meant to protect all the same.
            const auto protecting = std::find_if(known.begin(), known.end(), [](const KnownKey &k) { return k.protects; });
            // Without a protecting key in the table there is none to suggest, and protects stays
            // false.
            if (protecting != known.end()) {
                text += "; it reads as a protection, which is '" + std::string(protecting->name) + "' here";
                found.protects = true;
            }
        }
        found.text = std::move(text);
        unknown.push_back(std::move(found));
    }
    return unknown;
}

bool read_flag(const Lookup &keys, const char *key, bool *value, std::string *reason) {
    const auto text = keys(key);
    if (!text)
        return true;
    // A refused word leaves *value as it was, too.
    const auto parsed = parse_flag(*text);
    if (!parsed) {
        *reason = std::string(key) + " \"" + *text + "\" is neither yes nor no (" + flag_words + ")";
        return false;
    }
    *value = *parsed;
    return true;
}

} // namespace vestrik::kit

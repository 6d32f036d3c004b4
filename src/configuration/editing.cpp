#include <cstdint>
#include <cstring>

#include "configuration/line.h"
#include "configuration/records.h"
#include "support/strings.h"

namespace vestrik::configuration {
namespace {

bool same(std::optional<std::string_view> read, std::string_view stored) noexcept {
    return read.value_or(std::string_view{}) == stored;
}

// Whether the line made of pieces, read back, passes check. The file has no
// escapes, so a text holding an LF, a "#" where it would start a comment,
// white space just before the comment, or a key that looks like a header
// would come back as something else.
template <typename Check>
bool reads_back(const LinePieces &pieces, Check check) noexcept {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        if (piece.find('\n') != std::string_view::npos) {
            return false;
        }
        length += piece.size();
    }
    if (length >= UINT32_MAX) {
        return false;
    }
    support::HeapString line{support::string_alloc(static_cast<std::uint32_t>(length))};
    if (!line) {
        return false;
    }
    char *end = line.get();
    for (const std::string_view piece : pieces) {
        if (!piece.empty()) {
            std::memcpy(end, piece.data(), piece.size());
            end += piece.size();
        }
    }
    return check(parse_line({line.get(), length}));
}

// Whether storing value for key in section, on a line that keeps comment,
// leaves a file that reads back with this very section name, key, value and
// comment.
bool representable(const char *section, const char *key, std::string_view value,
                   std::string_view comment) noexcept {
    const std::string_view name{section};
    if (!reads_back(header_pieces(name, ""), [&](const ParsedLine &line) {
            return line.kind == LineKind::Header && line.name == name && line.comment.empty();
        })) {
        return false;
    }
    // A comment line that gets the value "" reads back as the comment line
    // it was (value none), which a lookup sees as "" all the same.
    return reads_back(entry_pieces(key, value, comment), [&](const ParsedLine &line) {
        return line.kind != LineKind::Header && line.key == key && same(line.value, value) &&
               line.comment == comment;
    });
}

} // namespace

int set_data(configuration_handle handle, const char *section, const char *key,
             const char *value) noexcept {
    if (handle == nullptr || section == nullptr || key == nullptr) {
        return 1;
    }
    const char *text = value != nullptr ? value : "";
    Section *owner = find_section(handle, section);
    Entry *entry = find_entry(owner, key);
    if (!representable(section, key, text, entry != nullptr ? entry->comment() : "")) {
        return 1;
    }
    // All or nothing: a section made for an entry that could not be made is
    // taken out again, so that a failed store leaves the records (and what
    // a later write-back puts into the file) exactly as they were.
    if (entry != nullptr) {
        if (!set_value(entry, text)) {
            return 1;
        }
    } else {
        const bool made = owner == nullptr;
        if (made && (owner = append_section(handle, std::string_view{section})) == nullptr) {
            return 1;
        }
        if (append_entry(handle, owner, key, std::string_view{text}) == nullptr) {
            if (made) {
                remove_section(handle, owner);
            }
            return 1;
        }
    }
    // Changed even when the value is the same: the caller asked for the
    // file to hold it.
    handle->changed = true;
    return 0;
}

int enum_sections(configuration_handle handle, vestrik_configuration_section_callback callback,
                  void *context) noexcept {
    if (handle == nullptr || callback == nullptr) {
        return 0;
    }
    for (Section *section = handle->first_section; section != nullptr;) {
        if (callback(handle, section->name, context) != 0) {
            return 1;
        }
        section = section->next; // as the callback left it
    }
    return 0;
}

int enum_data(configuration_handle handle, const char *section,
              vestrik_configuration_entry_callback callback, void *context) noexcept {
    Section *found = find_section(handle, section);
    if (found == nullptr || callback == nullptr) {
        return 0;
    }
    for (Entry *entry = found->first; entry != nullptr;) {
        if (callback(handle, found->name, entry->key, context) != 0) {
            return 1;
        }
        entry = entry->next;
    }
    return 0;
}

int section_remove(configuration_handle handle, const char *section) noexcept {
    Section *found = find_section(handle, section);
    if (found == nullptr) {
        return 1;
    }
    remove_section(handle, found);
    return 0;
}

int entry_remove(configuration_handle handle, const char *section, const char *key) noexcept {
    Section *owner = find_section(handle, section);
    Entry *entry = find_entry(owner, key);
    if (entry == nullptr) {
        return 1;
    }
    remove_entry(handle, owner, entry);
    return 0;
}

} // namespace vestrik::configuration

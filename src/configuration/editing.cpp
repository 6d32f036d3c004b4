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

// Takes section out of the list and releases it.
void unlink_section(configuration_handle handle, configuration_section *section) noexcept {
    configuration_section **link = &handle->FirstSection;
    while (*link != section) {
        link = &(*link)->Next;
    }
    *link = configuration_section_free(section);
}

} // namespace

int set_data(configuration_handle handle, const char *section, const char *key,
             const char *value) noexcept {
    if (handle == nullptr || section == nullptr || key == nullptr) {
        return 1;
    }
    const char *text = value != nullptr ? value : "";
    configuration_entry *before = nullptr;
    configuration_section *owner = nullptr;
    configuration_entry *entry =
        vestrik_configuration_find_data_ex(handle, section, key, 0, &before, &owner);
    if (!representable(section, key, text,
                       entry != nullptr ? text_of(entry->EntryComment) : "")) {
        return 1;
    }
    // All or nothing: the copy is made first, and a section made for an
    // entry that could not be made is taken out again, so that a failed
    // store leaves the records (and what a later write-back puts into the
    // file) exactly as they were.
    support::HeapString copy{support::string_dup(text)};
    if (!copy) {
        return 1;
    }
    if (entry == nullptr) {
        const bool section_existed = owner != nullptr;
        entry = vestrik_configuration_find_data_ex(handle, section, key, 1, &before, &owner);
        if (entry == nullptr) {
            if (!section_existed && owner != nullptr) {
                unlink_section(handle, owner);
            }
            return 1;
        }
    }
    // Changed even when the value is the same: the caller asked for the
    // file to hold it.
    handle->IsChanged = 1;
    support::release_string(entry->Value);
    entry->Value = copy.release();
    return 0;
}

int enum_sections(configuration_handle handle, vestrik_configuration_section_callback callback,
                  void *context) noexcept {
    if (handle == nullptr || callback == nullptr) {
        return 0;
    }
    for (configuration_section *section = handle->FirstSection; section != nullptr;) {
        if (callback(handle, section->SectionName, context) != 0) {
            return 1;
        }
        section = section->Next; // as the callback left it
    }
    return 0;
}

int enum_data(configuration_handle handle, const char *section,
              vestrik_configuration_entry_callback callback, void *context) noexcept {
    configuration_section *found = vestrik_configuration_find_section(handle, section, 0);
    if (found == nullptr || callback == nullptr) {
        return 0;
    }
    for (configuration_entry *entry = found->Entries; entry != nullptr;) {
        if (callback(handle, found->SectionName, entry->Key, context) != 0) {
            return 1;
        }
        entry = entry->Next;
    }
    return 0;
}

int section_remove(configuration_handle handle, const char *section) noexcept {
    configuration_section *found = vestrik_configuration_find_section(handle, section, 0);
    if (found == nullptr) {
        return 1;
    }
    unlink_section(handle, found);
    return 0;
}

int entry_remove(configuration_handle handle, const char *section, const char *key) noexcept {
    configuration_entry *before = nullptr;
    configuration_section *owner = nullptr;
    configuration_entry *entry =
        vestrik_configuration_find_data_ex(handle, section, key, 0, &before, &owner);
    if (entry == nullptr) {
        return 1;
    }
    configuration_entry *next = configuration_entry_free(entry);
    if (before != nullptr) {
        before->Next = next;
    } else {
        owner->Entries = next;
    }
    return 0;
}

} // namespace vestrik::configuration

/*
 * Builds and frees the heap records of a configuration: a singly linked list of sections under a
 * handle, each section with a singly linked list of entries. Making a record follows a fixed
 * order: allocate it zeroed, fill in its copied texts, and link it only when all of that
 * succeeded, so a list never shows a half-built record. Until then a unique_ptr owns the record
 * and gives it back through the same free functions that release linked ones. Those return the
 * next record, so a whole list can be released in one loop.
 */
#include "configuration/records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/allocation.h"
#include "support/strings.h"

namespace vestrik::configuration {
namespace {

using support::HeapString;

// Keeps null apart from "": null becomes nullopt, which copy_optional leaves as a null field,
// while "" becomes an empty view that gets a copy of its own.
std::optional<std::string_view> view_of(const char *text) noexcept {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string_view{text};
}

// The comment of a new record: never null, "" when none is given.
char *copy_comment(const char *comment) noexcept {
    char *copy = nullptr;
    // The call returns 0 both for a missing or empty comment and for a failed copy, so the input
    // has to be tested again below to tell the two apart.
    if (configuration_read_line_handle_comment(comment, &copy) != 0) {
        return copy;
    }
    if (comment != nullptr && comment[0] != '\0') {
        return nullptr; // the copy itself failed
    }
    return support::string_dup("");
}

// A text that may be none: none stays none. false when the copy failed.
bool copy_optional(std::optional<std::string_view> text, char *&copy) noexcept {
    if (!text) {
        return true;
    }
    copy = copy_text(*text);
    return copy != nullptr;
}

// Links record after `after`, or at the head of the list when after is none.
template <typename Record>
Record *link_after(Record *&head, Record *after, Record *record) noexcept {
    // slot refers to the pointer that has to change, the head or the Next of after, so the same
    // two assignments serve both places. With A -> C and after = A, record first takes C as its
    // Next, then A's Next becomes record, giving A -> record -> C. In the opposite order record
    // would point to itself and C would be lost.
    Record *&slot = after == nullptr ? head : after->Next;
    record->Next = slot;
    slot = record;
    return record;
}

struct SectionDeleter {
    void operator()(configuration_section *section) const noexcept {
        configuration_section_free(section);
    }
};
struct EntryDeleter {
    void operator()(configuration_entry *entry) const noexcept { configuration_entry_free(entry); }
};

} // namespace

void fatal_assertion(const char *condition) noexcept {
    static const char prefix[] = "vestrik: assertion failed: ";
    const auto put = [](const char *text, std::size_t length) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        (void)written;
    };
    // Plain write calls need no heap and no stdio buffer, which abort need not flush. The length
    // leaves out the prefix's terminating NUL.
    put(prefix, sizeof prefix - 1);
    put(condition, std::strlen(condition));
    put("\n", 1);
    std::abort();
}

char *copy_text(std::string_view text) noexcept {
    // Refusing long texts here keeps the cast to 32 bits from cutting the length short. Callers
    // see the same null as when memory runs out.
    if (text.size() >= UINT32_MAX) {
        return nullptr;
    }
    char *copy = support::string_alloc(static_cast<std::uint32_t>(text.size()));
    // An empty view may hold a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (copy != nullptr && !text.empty()) {
        std::memcpy(copy, text.data(), text.size());
    }
    return copy;
}

configuration_section *link_section(configuration_handle handle, configuration_section *after,
                                    std::optional<std::string_view> name,
                                    const char *comment) noexcept {
    std::unique_ptr<configuration_section, SectionDeleter> section{
        static_cast<configuration_section *>(support::allocate_zeroed(sizeof(configuration_section)))};
    if (!section) {
        return nullptr;
    }
    section->SectionComment = copy_comment(comment);
    if (section->SectionComment == nullptr || !copy_optional(name, section->SectionName)) {
        return nullptr;
    }
    // release comes last: from here the list owns the section, and the deleter must no longer free
    // it.
    return link_after(handle->FirstSection, after, section.release());
}

configuration_entry *link_entry(configuration_section *section, configuration_entry *after,
                                std::string_view key, std::optional<std::string_view> value,
                                const char *comment) noexcept {
    std::unique_ptr<configuration_entry, EntryDeleter> entry{
        static_cast<configuration_entry *>(support::allocate_zeroed(sizeof(configuration_entry)))};
    if (!entry) {
        return nullptr;
    }
    entry->EntryComment = copy_comment(comment);
    // The key is copied only if the comment was, so a null Key stands for either failure and the
    // one test below covers both.
    entry->Key = entry->EntryComment != nullptr ? copy_text(key) : nullptr;
    if (entry->Key == nullptr || !copy_optional(value, entry->Value)) {
        return nullptr;
    }
    return link_after(section->Entries, after, entry.release());
}

configuration_section *section_alloc_new(configuration_handle handle, configuration_section *after,
                                         const char *name, const char *comment) noexcept {
    return link_section(handle, after, view_of(name), comment);
}

configuration_entry *entry_alloc_new(configuration_section *CurrentSection, configuration_entry *after,
                                     const char *key, const char *value,
                                     const char *comment) noexcept {
    if (CurrentSection == nullptr) {
        fatal_assertion("CurrentSection != NULL");
    }
    // A null key is stored as "", but a null value stays null, so code that reads a linked entry
    // must expect a null Value.
    return link_entry(CurrentSection, after, key != nullptr ? key : "", view_of(value), comment);
}

// Does not take the entry out of its list: whatever pointed to it still holds the old address. The
// caller must store the returned next there or discard the whole list.
configuration_entry *configuration_entry_free(configuration_entry *entry) noexcept {
    if (entry == nullptr) {
        return nullptr;
    }
    configuration_entry *next = entry->Next;
    support::release_string(entry->EntryComment);
    support::release_string(entry->Key);
    support::release_string(entry->Value);
    support::release(entry);
    return next;
}

configuration_section *configuration_section_free(configuration_section *section) noexcept {
    if (section == nullptr) {
        return nullptr;
    }
    // Next is read before the section is released, since the record cannot be read afterwards.
    configuration_section *next = section->Next;
    for (configuration_entry *entry = section->Entries; entry != nullptr;) {
        entry = configuration_entry_free(entry);
    }
    support::release_string(section->SectionComment);
    support::release_string(section->SectionName);
    support::release(section);
    return next;
}

int configuration_read_line_handle_comment(const char *text, char **comment) noexcept {
    // Each return of 0 leaves *comment as it was. After a return of 1 the caller owns the new
    // copy.
    if (text == nullptr || text[0] == '\0' || comment == nullptr) {
        return 0;
    }
    char *copy = support::string_dup(text);
    if (copy == nullptr) {
        return 0;
    }
    *comment = copy;
    return 1;
}

} // namespace vestrik::configuration

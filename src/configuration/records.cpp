#include "configuration/records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "configuration/index.h"
#include "support/allocation.h"
#include "support/strings.h"

namespace vestrik::configuration {
namespace {

// Pools grow from a few records for an ordinary file to large blocks for a
// large one, so that neither wastes much.
constexpr std::size_t first_pool = 32;
constexpr std::size_t largest_pool = 16384;

// Below these counts a walk is as quick as a table.
constexpr std::uint32_t sections_for_a_table = 8;
constexpr std::uint32_t entries_for_a_table = 32;

// A record of size bytes from pool; null when out of memory. Records are
// pointer-aligned and begin with a pointer (their next), which the list of
// released ones goes through.
void *take(Pool &pool, std::size_t size) noexcept {
    if (void *record = pool.released; record != nullptr) {
        pool.released = *static_cast<void **>(record);
        return record;
    }
    if (pool.left == 0) {
        const std::size_t last = pool.blocks != nullptr ? pool.blocks->size : 0;
        const std::size_t count = last == 0 ? first_pool : last < largest_pool ? last * 2 : largest_pool;
        auto *block = static_cast<Block *>(support::allocate(sizeof(Block) + count * size));
        if (block == nullptr) {
            return nullptr;
        }
        block->next = pool.blocks;
        block->size = count;
        pool.blocks = block;
        pool.left = count;
    }
    return reinterpret_cast<char *>(pool.blocks + 1) + (pool.blocks->size - pool.left--) * size;
}

void give_back(Pool &pool, void *record) noexcept {
    *static_cast<void **>(record) = pool.released;
    pool.released = record;
}

void release_blocks(Block *block) noexcept {
    while (block != nullptr) {
        Block *next = block->next;
        support::release(block);
        block = next;
    }
}

void release_entry(configuration_handle handle, Entry *entry) noexcept {
    if (entry->own_key != 0) {
        support::release(entry->key);
    }
    if (entry->own_rest != 0) {
        support::release(entry->rest);
    }
    give_back(handle->entries, entry);
}

void release_section(configuration_handle handle, Section *section) noexcept {
    for (Entry *entry = section->first; entry != nullptr;) {
        Entry *next = entry->next;
        release_entry(handle, entry);
        entry = next;
    }
    drop(section->keys);
    if (section->own_name != 0) {
        support::release(section->name);
    }
    if (section->own_comment != 0) {
        support::release(section->comment);
    }
    give_back(handle->section_records, section);
}

// Enters section in the section table and its chain of sections of the
// same name; false when the table could not grow.
bool enter_section(NameTable<Section> &table, Section *section) noexcept {
    section->next_same_name = nullptr;
    section->last_same_name = nullptr;
    Section **slot = add(table, section);
    if (slot == nullptr) {
        return false;
    }
    if (Section *head = *slot; head != section) {
        Section *tail = head->last_same_name != nullptr ? head->last_same_name : head;
        tail->next_same_name = section;
        head->last_same_name = section;
    }
    return true;
}

void build_section_table(configuration_handle handle) noexcept {
    for (Section *section = handle->first_section; section != nullptr; section = section->next) {
        if (section->name != nullptr && !enter_section(handle->sections, section)) {
            drop(handle->sections);
            return;
        }
    }
}

void forget_section(NameTable<Section> &table, Section *section) noexcept {
    Section *head = look_up(table, section->name);
    if (head == section) {
        Section *successor = section->next_same_name;
        if (successor != nullptr) {
            successor->last_same_name = section->last_same_name == successor ? nullptr : section->last_same_name;
        }
        replace(table, section, successor);
        return;
    }
    for (Section *before = head; before != nullptr; before = before->next_same_name) {
        if (before->next_same_name == section) {
            before->next_same_name = section->next_same_name;
            if (head->last_same_name == section) {
                head->last_same_name = before == head ? nullptr : before;
            }
            return;
        }
    }
}

void build_key_table(Section *section) noexcept {
    for (Entry *entry = section->first; entry != nullptr; entry = entry->next) {
        if (add(section->keys, entry) == nullptr) {
            drop(section->keys);
            return;
        }
    }
}

} // namespace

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

char *new_text(configuration_handle handle, std::size_t size) noexcept {
    auto *block = static_cast<Block *>(support::allocate(sizeof(Block) + size));
    if (block == nullptr) {
        return nullptr;
    }
    block->next = handle->texts;
    block->size = size;
    handle->texts = block;
    return reinterpret_cast<char *>(block + 1);
}

Entry *new_entry(configuration_handle handle) noexcept {
    static_assert(offsetof(Entry, next) == 0 && offsetof(Section, next) == 0, "pools link through next");
    auto *entry = static_cast<Entry *>(take(handle->entries, sizeof(Entry)));
    if (entry != nullptr) {
        *entry = Entry{};
    }
    return entry;
}

Section *new_section(configuration_handle handle) noexcept {
    auto *section = static_cast<Section *>(take(handle->section_records, sizeof(Section)));
    if (section != nullptr) {
        *section = Section{};
    }
    return section;
}

void link_entry(Section *section, Entry *entry) noexcept {
    entry->next = nullptr;
    (section->last != nullptr ? section->last->next : section->first) = entry;
    section->last = entry;
    ++section->count;
    if (section->keys.capacity != 0 && add(section->keys, entry) == nullptr) {
        drop(section->keys);
    }
}

void link_section(configuration_handle handle, Section *section) noexcept {
    section->next = nullptr;
    section->previous = handle->last_section;
    (handle->last_section != nullptr ? handle->last_section->next : handle->first_section) = section;
    handle->last_section = section;
    ++handle->section_count;
    if (section->name != nullptr && handle->sections.capacity != 0 &&
        !enter_section(handle->sections, section)) {
        drop(handle->sections);
    }
}

void release_records(configuration_handle handle) noexcept {
    for (Section *section = handle->first_section; section != nullptr;) {
        Section *next = section->next;
        release_section(handle, section);
        section = next;
    }
    handle->first_section = handle->last_section = nullptr;
    handle->section_count = 0;
    drop(handle->sections);
    release_blocks(handle->texts);
    release_blocks(handle->entries.blocks);
    release_blocks(handle->section_records.blocks);
    handle->texts = nullptr;
    handle->entries = {};
    handle->section_records = {};
}

Section *find_section(configuration_handle handle, const char *name) noexcept {
    if (handle == nullptr || name == nullptr) {
        return nullptr;
    }
    if (handle->sections.capacity == 0 && handle->section_count >= sections_for_a_table) {
        build_section_table(handle);
    }
    if (handle->sections.capacity != 0) {
        return look_up(handle->sections, name);
    }
    for (Section *section = handle->first_section; section != nullptr; section = section->next) {
        if (section->name != nullptr && std::strcmp(section->name, name) == 0) {
            return section;
        }
    }
    return nullptr;
}

Entry *find_entry(Section *section, const char *key) noexcept {
    if (section == nullptr || key == nullptr) {
        return nullptr;
    }
    if (section->keys.capacity == 0 && section->count >= entries_for_a_table) {
        build_key_table(section);
    }
    if (section->keys.capacity != 0) {
        return look_up(section->keys, key);
    }
    for (Entry *entry = section->first; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->key, key) == 0) {
            return entry;
        }
    }
    return nullptr;
}

Entry *find(configuration_handle handle, const char *section, const char *key) noexcept {
    return find_entry(find_section(handle, section), key);
}

Section *append_section(configuration_handle handle, std::optional<std::string_view> name) noexcept {
    char *copy = name ? copy_text(*name) : nullptr;
    if (name && copy == nullptr) {
        return nullptr;
    }
    Section *section = new_section(handle);
    if (section == nullptr) {
        support::release(copy);
        return nullptr;
    }
    section->comment = empty_text;
    section->name = copy;
    section->own_name = copy != nullptr ? 1 : 0;
    link_section(handle, section);
    return section;
}

Entry *append_entry(configuration_handle handle, Section *section, std::string_view key,
                    std::optional<std::string_view> value) noexcept {
    if (value && value->size() >= no_value) {
        return nullptr;
    }
    char *key_copy = key.empty() ? nullptr : copy_text(key);
    char *value_copy = value ? copy_text(*value) : nullptr;
    Entry *entry = (key.empty() || key_copy != nullptr) && (!value || value_copy != nullptr)
                       ? new_entry(handle)
                       : nullptr;
    if (entry == nullptr) {
        support::release(key_copy);
        support::release(value_copy);
        return nullptr;
    }
    entry->key = key_copy != nullptr ? key_copy : empty_text;
    entry->own_key = key_copy != nullptr ? 1 : 0;
    entry->rest = value_copy != nullptr ? value_copy : empty_text;
    entry->own_rest = value_copy != nullptr ? 1 : 0;
    entry->value_length = value ? static_cast<std::uint32_t>(value->size()) : no_value;
    link_entry(section, entry);
    return entry;
}

bool set_value(Entry *entry, std::string_view value) noexcept {
    const std::string_view comment = entry->comment();
    if (value.size() >= no_value || comment.size() >= UINT32_MAX - value.size()) {
        return false;
    }
    char *rest = support::string_alloc(static_cast<std::uint32_t>(value.size() + comment.size()));
    if (rest == nullptr) {
        return false;
    }
    if (!value.empty()) {
        std::memcpy(rest, value.data(), value.size());
    }
    if (!comment.empty()) {
        std::memcpy(rest + value.size(), comment.data(), comment.size());
    }
    if (entry->own_rest != 0) {
        support::release(entry->rest);
    }
    entry->rest = rest;
    entry->own_rest = 1;
    entry->value_length = static_cast<std::uint32_t>(value.size());
    return true;
}

void remove_section(configuration_handle handle, Section *section) noexcept {
    if (section->name != nullptr && handle->sections.capacity != 0) {
        forget_section(handle->sections, section);
    }
    (section->previous != nullptr ? section->previous->next : handle->first_section) = section->next;
    (section->next != nullptr ? section->next->previous : handle->last_section) = section->previous;
    --handle->section_count;
    release_section(handle, section);
}

void remove_entry(configuration_handle handle, Section *section, Entry *entry) noexcept {
    Entry *before = nullptr;
    for (Entry *at = section->first; at != entry; at = at->next) {
        if (at == nullptr) {
            return;
        }
        before = at;
    }
    (before != nullptr ? before->next : section->first) = entry->next;
    if (section->last == entry) {
        section->last = before;
    }
    --section->count;
    if (section->keys.capacity != 0 && look_up(section->keys, entry->key) == entry) {
        Entry *successor = entry->next;
        while (successor != nullptr && std::strcmp(successor->key, entry->key) != 0) {
            successor = successor->next;
        }
        replace(section->keys, entry, successor);
    }
    release_entry(handle, entry);
}

} // namespace vestrik::configuration

// The hash tables of the store: sections by name, and entries by key in a
// large section. Open addressing with linear probing over a power-of-two
// number of slots, each slot the first record of its name; a table is kept
// at most half full. Nothing here fails the caller: a table that cannot
// grow is dropped, and lookups then walk the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "configuration/configuration.h"
#include "support/allocation.h"

namespace vestrik::configuration {

inline const char *name_of(const Section *section) noexcept { return section->name; }
inline const char *name_of(const Entry *entry) noexcept { return entry->key; }

// Eight bytes at a time, each word mixed by a multiplication: names are
// short, and a byte loop would cost more than the rest of a lookup.
inline std::uint64_t hash_of(std::string_view name) noexcept {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ name.size();
    const char *at = name.data();
    std::size_t left = name.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    std::uint64_t word = 0;
    if (left > 0) {
        std::memcpy(&word, at, left);
    }
    hash ^= word;
    // The table takes the low bits: every byte must reach them.
    hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDULL;
    hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
}

template <typename Record> void drop(NameTable<Record> &table) noexcept {
    support::release(table.slots);
    table = {};
}

// The slot that holds the record of name, or the empty slot where it would
// go. The table must have slots.
template <typename Record> Record **slot_of(const NameTable<Record> &table, const char *name) noexcept {
    const std::uint32_t mask = table.capacity - 1;
    for (std::uint32_t at = static_cast<std::uint32_t>(hash_of(name)) & mask;; at = (at + 1) & mask) {
        Record *held = table.slots[at];
        if (held == nullptr || std::strcmp(name, name_of(held)) == 0) {
            return &table.slots[at];
        }
    }
}

// The record of name; null when there is none or no table.
template <typename Record> Record *look_up(const NameTable<Record> &table, const char *name) noexcept {
    return table.capacity == 0 ? nullptr : *slot_of(table, name);
}

// Room for one more record; false (table unchanged) when memory runs out.
template <typename Record> bool make_room(NameTable<Record> &table) noexcept {
    if ((table.used + 1) * 2 <= table.capacity) {
        return true;
    }
    if (table.capacity >= (1U << 31)) {
        return false;
    }
    NameTable<Record> grown;
    grown.capacity = table.capacity == 0 ? 16 : table.capacity * 2;
    grown.slots = static_cast<Record **>(support::allocate_zeroed(sizeof(Record *) * grown.capacity));
    if (grown.slots == nullptr) {
        return false;
    }
    for (std::uint32_t at = 0; at < table.capacity; ++at) {
        if (Record *held = table.slots[at]; held != nullptr) {
            *slot_of(grown, name_of(held)) = held;
            ++grown.used;
        }
    }
    support::release(table.slots);
    table = grown;
    return true;
}

// Adds record unless a record of its name is there already (the first of a
// name stays). The slot of its name, or null when the table could not grow
// (the caller drops the table then).
template <typename Record> Record **add(NameTable<Record> &table, Record *record) noexcept {
    if (!make_room(table)) {
        return nullptr;
    }
    Record **slot = slot_of(table, name_of(record));
    if (*slot == nullptr) {
        *slot = record;
        ++table.used;
    }
    return slot;
}

// Puts successor (a record of the same name, or null) where record stands.
// Emptying a slot moves the records after it back, so that every record
// stays reachable from its home slot.
template <typename Record>
void replace(NameTable<Record> &table, const Record *record, Record *successor) noexcept {
    if (table.capacity == 0) {
        return;
    }
    Record **slot = slot_of(table, name_of(record));
    if (*slot != record) {
        return;
    }
    if (successor != nullptr) {
        *slot = successor;
        return;
    }
    const std::uint32_t mask = table.capacity - 1;
    std::uint32_t hole = static_cast<std::uint32_t>(slot - table.slots);
    for (std::uint32_t at = (hole + 1) & mask; table.slots[at] != nullptr; at = (at + 1) & mask) {
        const std::uint32_t home = static_cast<std::uint32_t>(hash_of(name_of(table.slots[at]))) & mask;
        // Whether home lies cyclically in (hole, at]: then the record stays.
        const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (!stays) {
            table.slots[hole] = table.slots[at];
            hole = at;
        }
    }
    table.slots[hole] = nullptr;
    --table.used;
}

} // namespace vestrik::configuration

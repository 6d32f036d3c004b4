// Making, linking and releasing records, for the reader and the editing
// functions. Every block comes from support::allocate, so that tests can
// make any of them fail.
#pragma once

#include <cstddef>
#include <string_view>

#include "configuration/configuration.h"

namespace vestrik::configuration {

// What records without a text of their own point at.
inline constexpr const char *empty_text = "";

// A zeroed entry from the handle's pools; null when out of memory.
Entry *new_entry(configuration_handle handle) noexcept;
// A zeroed section from the handle's pools; null when out of memory.
Section *new_section(configuration_handle handle) noexcept;
// Link the record after the last one and enter it in the tables there are.
void link_entry(Section *section, Entry *entry) noexcept;
void link_section(configuration_handle handle, Section *section) noexcept;

// A NUL-terminated heap copy of text; null when out of memory.
char *copy_text(std::string_view text) noexcept;
// size bytes of a new block of the handle's file text; null when out of
// memory.
char *new_text(configuration_handle handle, std::size_t size) noexcept;

// Every record, table, text and pool of the handle (not its path names).
void release_records(configuration_handle handle) noexcept;

} // namespace vestrik::configuration

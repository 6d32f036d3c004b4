// Making and releasing the records from views into a line, for the reader
// (whose texts are not NUL-terminated where a part ends) and for the named
// record helpers of configuration.h, which wrap these.
#pragma once

#include <optional>
#include <string_view>

#include "configuration/configuration.h"

namespace vestrik::configuration {

// A heap copy of text; null when out of memory.
char *copy_text(std::string_view text) noexcept;

// comment is a NUL-terminated text or null (then ""). Null when out of
// memory, with nothing linked.
configuration_section *link_section(configuration_handle handle, configuration_section *after,
                                    std::optional<std::string_view> name,
                                    const char *comment) noexcept;
configuration_entry *link_entry(configuration_section *section, configuration_entry *after,
                                std::string_view key, std::optional<std::string_view> value,
                                const char *comment) noexcept;

// Writes the failed condition to the standard error stream and aborts. Only
// for calls inside the store that break its own invariants.
[[noreturn]] void fatal_assertion(const char *condition) noexcept;

} // namespace vestrik::configuration

// Heap strings: NUL-terminated, one malloc block each, released with
// release_string(). These are what the cbmlibmisc_ functions export; the
// rest of the library calls them directly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vestrik::support {

char *string_alloc(std::uint32_t length) noexcept;
char *string_dup(const char *text) noexcept;
char *string_ndup(const char *text, std::size_t limit) noexcept;
char *string_cat(const char *first, const char *second) noexcept;
char *string_vprintf(const char *format, std::va_list arguments) noexcept;
void release_string(const char *string) noexcept;

struct StringDeleter {
    void operator()(const char *string) const noexcept { release_string(string); }
};
// Owns a heap string inside the library.
using HeapString = std::unique_ptr<char, StringDeleter>;

} // namespace vestrik::support

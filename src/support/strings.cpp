/*
 * Builds NUL-terminated heap strings by measuring the text first, taking one block of the needed
 * size from allocate() and filling it. Null text counts as empty in the copying and joining
 * functions, while a null format gives nullptr. Nullptr also comes back when the size cannot be
 * represented or the allocation fails, so callers must test every result. The exported functions
 * at the end only forward to the internal ones.
 */
#include "support/strings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/allocation.h"
#include "vestrik.h"

namespace vestrik::support {
namespace {

const char *or_empty(const char *text) noexcept { return text != nullptr ? text : ""; }

} // namespace

// Both ends are terminated, so the block reads as empty now and stays terminated once a caller has
// filled all length characters. The bytes between are left uninitialized.
char *string_alloc(std::uint32_t length) noexcept {
    // The block size is computed in 32 bits; for UINT32_MAX it does not exist.
    if (length == UINT32_MAX) {
        return nullptr;
    }
    auto *block = static_cast<char *>(allocate(std::uint32_t{length + 1U}));
    if (block != nullptr) {
        block[0] = '\0';
        block[length] = '\0';
    }
    return block;
}

// Null text yields a fresh empty string, not nullptr, so nullptr here means failure.
char *string_dup(const char *text) noexcept {
    const char *source = or_empty(text);
    const std::size_t length = std::strlen(source);
    // Sizes are int-sized; longer strings are refused rather than truncated.
    if (length >= static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    // The test above keeps length below INT_MAX, so adding the terminator cannot overflow the int.
    const int size = static_cast<int>(length) + 1;
    auto *block = static_cast<char *>(allocate(static_cast<std::size_t>(size)));
    if (block != nullptr) {
        std::memcpy(block, source, static_cast<std::size_t>(size));
    }
    return block;
}

// Copies at most limit characters: "abcdef" with limit 4 gives "abcd" in a 5-byte block. The text
// must be terminated even if limit is smaller, because its full length is measured.
char *string_ndup(const char *text, std::size_t limit) noexcept {
    if (text == nullptr) {
        return string_dup(nullptr);
    }
    const std::size_t length = std::strlen(text);
    const std::size_t n = length < limit ? length : limit;
    // Here n + 1 would wrap to 0 and the copy would overrun the block.
    if (n == SIZE_MAX) {
        return nullptr;
    }
    auto *block = static_cast<char *>(allocate(n + 1));
    if (block != nullptr) {
        std::memcpy(block, text, n);
        block[n] = '\0';
    }
    return block;
}

char *string_cat(const char *first, const char *second) noexcept {
    const char *a = or_empty(first);
    const char *b = or_empty(second);
    const std::size_t length_a = std::strlen(a);
    const std::size_t length_b = std::strlen(b);
    // Rearranged so that the test itself cannot overflow. It refuses any pair whose sum plus the
    // terminator would exceed SIZE_MAX.
    if (length_b >= SIZE_MAX - length_a) {
        return nullptr;
    }
    auto *block = static_cast<char *>(allocate(length_a + length_b + 1));
    if (block != nullptr) {
        std::memcpy(block, a, length_a + 1);
        // Starts on the terminator copied with the first string and overwrites it; the second
        // string's own terminator ends the result.
        std::memcpy(block + length_a, b, length_b + 1);
    }
    return block;
}

// Formats twice: once without a buffer to learn the length, then into the block. For "abc" n is 3,
// the block has 5 bytes and the second pass may use 4 of them.
char *string_vprintf(const char *format, std::va_list arguments) noexcept {
    if (format == nullptr) {
        return nullptr;
    }
    std::va_list measuring;
    // Formatting consumes an argument list, so the measuring pass works on a copy and leaves
    // arguments for the second pass.
    va_copy(measuring, arguments);
    const int n = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);

    // One byte more than the text and its terminator need; a negative count
    // (a formatting failure) leaves a one-byte block and an empty result.
    const auto size = static_cast<std::uint32_t>(n) + 2U;
    auto *block = static_cast<char *>(allocate(size));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = '\0';
    block[size - 1] = '\0';
    const int m = std::vsnprintf(block, static_cast<std::uint32_t>(n) + 1U, format, arguments);
    // In unsigned arithmetic a failed count of -1 plus 1 becomes 0, so two failing passes compare
    // as 0 > 0 and go on. Only a second pass longer than the first ends the process.
    if (static_cast<std::uint32_t>(m) + 1U > static_cast<std::uint32_t>(n) + 1U) {
        static const char message[] = "possible memory corruption in cbmlibmisc_sprintf(), aborting!\n";
        const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)written;
        // Ends the process at once, without running exit handlers or destructors.
        std::_Exit(1);
    }
    return block;
}

void release_string(const char *string) noexcept { release(string); }

} // namespace vestrik::support

using namespace vestrik::support;

extern "C" {

char *cbmlibmisc_stralloc(uint32_t length) { return string_alloc(length); }

char *cbmlibmisc_strdup(const char *text) { return string_dup(text); }

char *cbmlibmisc_strndup(const char *text, size_t limit) { return string_ndup(text, limit); }

void cbmlibmisc_strfree(const char *string) { release_string(string); }

char *cbmlibmisc_strcat(const char *first, const char *second) { return string_cat(first, second); }

char *cbmlibmisc_sprintf(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char *result = string_vprintf(format, arguments);
    va_end(arguments);
    return result;
}

} // extern "C"

/*
 * Builds message text: one helper prints in two passes, measuring first, and the other joins a
 * count to its noun.
 */
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace vestrik::tool {

std::string format(const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list measuring;
    // A va_list is used up by vsnprintf, so measuring takes a copy and printing the original.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, arguments);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(arguments);
    return text;
}

std::string counted(std::size_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace vestrik::tool

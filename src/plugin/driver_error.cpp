#include "plugin/driver_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vestrik::plugin {
namespace {

int code = VESTRIK_DRIVER_OK;
char text[512] = "";

} // namespace

void clear_driver_error() noexcept {
    code = VESTRIK_DRIVER_OK;
    text[0] = '\0';
}

void set_driver_error(int error, const char *format, ...) noexcept {
    code = error;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
}

int driver_error_code() noexcept { return code; }

} // namespace vestrik::plugin

extern "C" {

int vestrik_driver_error(char *buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        const std::size_t length = strnlen(vestrik::plugin::text, size - 1);
        std::memcpy(buffer, vestrik::plugin::text, length);
        buffer[length] = '\0';
    }
    return vestrik::plugin::code;
}

} // extern "C"

// Why the last driver call could not bind a driver: kept where it happened,
// handed out by vestrik_driver_error(). The text lives in a fixed buffer, so
// that recording it never fails.
#pragma once

#include "vestrik.h"

namespace vestrik::plugin {

void clear_driver_error() noexcept;
// Records code and the text made of format and its arguments (cut to fit).
void set_driver_error(int code, const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
int driver_error_code() noexcept;

} // namespace vestrik::plugin

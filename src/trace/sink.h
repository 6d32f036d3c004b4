// Where trace lines go: standard error or a file opened for appending, each
// line written with one write() so that lines of several processes sharing
// the file never mix.
#pragma once

#include <string_view>

namespace vestrik::trace {

// "1" means standard error, any other text a file path, which is created
// when missing and never truncated; "" and "0" mean off. False when the
// trace is off or the file cannot be opened (a message on standard error
// says so).
bool open_sink(const char *text) noexcept;
void close_sink() noexcept;
bool sink_open() noexcept;
void write_line(std::string_view line) noexcept;

} // namespace vestrik::trace

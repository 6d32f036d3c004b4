// Texts between the host and the drive, as the drive-level operations need
// them: PETSCII bytes read as ASCII, and fixed-size C text fields filled
// without overrunning them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vestrik_disk.h"

namespace vestrik::disk {

std::string to_ascii(std::string_view petscii);

// Copies text into a field of size bytes, cut to fit, always terminated.
void set_field(char *field, std::size_t size, std::string_view text);

template <std::size_t N> void set_field(char (&field)[N], std::string_view text) {
    set_field(field, N, text);
}

// A status that did not come from the drive: code -1, text saying why.
void set_no_answer(vestrik_disk_status *status, std::string_view why);

// Bytes as a quoted text: printable ASCII as it is, everything else \xNN.
std::string quoted(std::string_view bytes);

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace vestrik::disk

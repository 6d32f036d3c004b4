// PETSCII <-> ASCII conversion of single characters and of NUL-terminated
// strings in place. Both directions are range rules evaluated on 16 codes at
// a time; a single character goes through the same rules as a string does.
#pragma once

namespace vestrik::codec {

char petscii_to_ascii_character(char character) noexcept;
char ascii_to_petscii_character(char character) noexcept;

// Convert every byte before the terminator; return string (nullptr for
// nullptr, nothing touched).
char *petscii_to_ascii_string(char *string) noexcept;
char *ascii_to_petscii_string(char *string) noexcept;

} // namespace vestrik::codec

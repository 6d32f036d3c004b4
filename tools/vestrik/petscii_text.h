// Texts between the host and the drive. Names (and DOS commands, which hold
// names) are typed in the tool's own mapping, one place for every command:
// a character stands for the PETSCII byte that looks like it in the
// drive's lower-case set, and a character without one is refused rather
// than stored as something else. Status texts and listings come back as
// PETSCII; the library's conversion functions serve the rest (status texts,
// the petscii and ascii commands) unchanged.
#pragma once

#include <string>
#include <string_view>

namespace vestrik::tool {

// How names are shown: with the three PETSCII signs of their own (£ ↑ ←)
// where the terminal takes UTF-8, else with ASCII stand-ins (\ ^ _).
enum class Charset { unicode, ascii };

// UTF-8 when the locale's character set (LC_ALL, LC_CTYPE, LANG) is.
Charset terminal_charset();

// The PETSCII bytes of a name or command typed as UTF-8: a-z to 0x41-0x5A,
// A-Z to 0xC1-0xDA, the digits and the signs PETSCII shares with ASCII
// (space to '@') unchanged, '[' ']' '£' '↑' '←' to 0x5B 0x5D 0x5C 0x5E
// 0x5F, the shifted space (U+00A0, or a lone byte 0xA0) to 0xA0. Throws a
// usage failure for any other character, naming what (e.g. "the name"),
// the character and its position (in characters, from 1), with instead:
// what to do to reach other bytes ("give NAME as its bytes with --hex").
std::string typed_to_petscii(std::string_view typed, const std::string &what, const std::string &instead);

// PETSCII bytes as the tool shows them: each byte that has a typed form as
// that character, the shifted space as a blank, and every other byte as
// '?', which the drive takes for any one character, so that a name as
// shown still reaches its file as a pattern.
std::string shown_text(std::string_view petscii, Charset charset);

} // namespace vestrik::tool

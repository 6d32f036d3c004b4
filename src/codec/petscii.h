// PETSCII <-> ASCII conversion of single characters and of NUL-terminated
// strings in place. Both directions are range rules evaluated on 32 codes at
// a time; a single character goes through the same rules as a string does.
#pragma once

namespace vestrik::codec {

char petscii_to_ascii_character(char character) noexcept;
char ascii_to_petscii_character(char character) noexcept;

// Convert every byte before the terminator; return string (nullptr for
// nullptr, nothing touched). They run the string loop built for the best
// instruction set the processor has.
char *petscii_to_ascii_string(char *string) noexcept;
char *ascii_to_petscii_string(char *string) noexcept;

// The string loops exist for the baseline instruction set and for AVX2
// (the same loop as the baseline where the platform has no AVX2). Only a
// set that is available may be asked for.
enum class InstructionSet { baseline, avx2 };
bool instruction_set_available(InstructionSet set) noexcept;
char *petscii_to_ascii_string(char *string, InstructionSet set) noexcept;
char *ascii_to_petscii_string(char *string, InstructionSet set) noexcept;

} // namespace vestrik::codec

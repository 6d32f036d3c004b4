// Names the user types for the disk, checked before anything reaches the
// drive: the drive would take some of these characters as part of a
// command or a pattern and store something else than was typed.
#pragma once

#include "directory.h"

#include <string>

namespace vestrik::tool {

inline constexpr std::size_t longest_name = 16;

// The bytes of a new name typed by the user (write, rename's NEW, format):
// the tool's mapping (petscii_text.h), then checked. Throws a usage failure
// naming the character or the length that is wrong when the name cannot be
// stored as typed. what says which name it is ("the name", "the new name",
// "the disk name"); instead, how to reach other bytes.
std::string new_name(const std::string &typed, const std::string &what, const std::string &instead);

// The same checks for a new name given as its bytes (write --hex); shown is
// how messages name it.
void check_new_bytes(const std::string &bytes, const std::string &shown, const std::string &what);

// How an entry given by its exact bytes (PETSCII) is named to the drive: the
// bytes the drive would read as a separator or a pattern (for a command
// also ':') become '?', and the directory must show that the name reaches
// that entry and no other. A command that acts on every match (scratch)
// needs it to match only that entry; the others act on the first match.
// Throws a drive failure naming the entry it cannot be told apart from.
enum class Matches { first, only };
std::string exact_name(const Directory &directory, const std::string &bytes, bool command, Matches matches,
                       unsigned device);

} // namespace vestrik::tool

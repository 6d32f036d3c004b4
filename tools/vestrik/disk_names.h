// Names the user types for the disk, checked before anything reaches the
// drive: the drive would take some of these characters as part of a
// command or a pattern and store something else than was typed.
#pragma once

#include "directory.h"

#include <string>

namespace vestrik::tool {

inline constexpr std::size_t longest_name = 16;

// Throws a usage failure naming the character or the length that is wrong
// when name cannot be stored as it is. what says which name it is ("the
// name", "the new name", "the disk name").
void check_new_name(const std::string &name, const char *what);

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

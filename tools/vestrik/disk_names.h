// Names the user types for the disk, checked before anything reaches the
// drive: the drive would take some of these characters as part of a
// command or a pattern and store something else than was typed.
#pragma once

#include <string>

namespace vestrik::tool {

inline constexpr std::size_t longest_name = 16;

// Throws a usage failure naming the character or the length that is wrong
// when name cannot be stored as it is. what says which name it is ("the
// name", "the new name", "the disk name").
void check_new_name(const std::string &name, const char *what);

} // namespace vestrik::tool

#pragma once

#include <cstddef>
#include <string_view>

namespace vestrik::spelling {

// Edits from a to b: a character added, left out, changed, or two neighbours
// swapped ("imgae" is one from "image", "defualt" one from "default").
// Characters compare exactly: callers fold case or punctuation first where a
// difference in them is no slip.
std::size_t edit_distance(std::string_view a, std::string_view b);

} // namespace vestrik::spelling

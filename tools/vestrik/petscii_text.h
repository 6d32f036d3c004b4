// Texts between the host and the drive: names and commands typed on the host
// travel as PETSCII, status texts and listings come back as PETSCII.
#pragma once

#include <string>
#include <string_view>

namespace vestrik::tool {

std::string to_petscii(std::string_view ascii);
std::string to_ascii(std::string_view petscii);

// A raw status buffer as one ASCII line without its line end.
std::string status_text(const char *petscii);

} // namespace vestrik::tool

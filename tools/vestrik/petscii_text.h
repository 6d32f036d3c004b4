// Texts between the host and the drive: names and commands typed on the host
// travel as PETSCII, status texts and listings come back as PETSCII.
#pragma once

#include <string>
#include <string_view>

namespace vestrik::tool {

std::string to_petscii(std::string_view ascii);
std::string to_ascii(std::string_view petscii);

} // namespace vestrik::tool

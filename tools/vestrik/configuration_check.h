// Lines of the configuration file that cannot be what the user meant: the
// library reads them without complaint, and the plugin it should load is
// then silently missing. Each warning names the file and the line.
#pragma once

#include <string>
#include <vector>

namespace vestrik::tool {

// The warnings for the file's text, each "PATH:LINE: what is wrong".
std::vector<std::string> check_configuration(const std::string &path, const std::string &text);

// Prints the warnings for the library's configuration file on standard
// error; a file that cannot be read gives none (the commands say why).
void warn_about_configuration();

} // namespace vestrik::tool

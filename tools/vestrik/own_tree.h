// The configuration that belongs to the tool's own tree: a build tree or an
// install prefix lays out bin/vestrik beside etc/vestrik.conf, so the tool
// run from there uses that file without VESTRIK_HOME.
#pragma once

#include <string>

namespace vestrik::tool {

// When VESTRIK_HOME is not set and <dir>/etc/vestrik.conf exists for the
// <dir>/bin holding the running program, sets VESTRIK_HOME=<dir> for the
// library. Returns what selects the configuration: "VESTRIK_HOME", "the
// tool's own tree (<dir>)" or "the built-in default".
std::string adopt_own_configuration();

} // namespace vestrik::tool

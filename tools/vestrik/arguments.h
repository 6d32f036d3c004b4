// Argument forms shared by the commands: device numbers, drive addresses,
// drive types.
#pragma once

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vestrik::tool {

// Adds the positional DEV argument, 8 to 30.
CLI::Option *add_device(CLI::App &command, unsigned &device);

// "0x1f", "$1f" or "31"; throws a usage failure naming what otherwise.
long parse_number(const std::string &text, const char *what);

// "1541", "1571", ... or "unknown"; the names the --type options accept.
cbm_device_type parse_device_type(const std::string &text);
const char *device_type_name(cbm_device_type type);

} // namespace vestrik::tool

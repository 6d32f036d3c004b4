// Argument forms shared by the commands: device numbers, drive addresses,
// drive types.
#pragma once

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vestrik::tool {

// The device numbers of drives: 0 to 3 are the host's own devices, 4 to 7
// printers, and 31 is no device (it ends a TALK or LISTEN).
inline constexpr unsigned first_device = 8;
inline constexpr unsigned last_device = 30;

// Adds the positional DEV argument, first_device to last_device; leading
// zeros are taken ("08").
CLI::Option *add_device(CLI::App &command, unsigned &device);

// "0x1f", "$1f" or "31"; throws a usage failure naming what otherwise.
long parse_number(const std::string &text, const char *what);

// "1541", "1571", ... or "unknown"; the names the --type options accept.
cbm_device_type parse_device_type(const std::string &text);
const char *device_type_name(cbm_device_type type);

} // namespace vestrik::tool

// Argument forms shared by the commands: device numbers, drive addresses,
// drive types, and where the output goes.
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

std::vector<std::uint8_t> read_host_file(const std::string &path); // "-" is standard input
// Writes through a temporary name and renames it over path on success.
void write_host_file(const std::string &path, const std::vector<std::uint8_t> &data);

} // namespace vestrik::tool

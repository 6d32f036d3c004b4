// The "$" listing a drive sends as a BASIC program, turned into entries, and
// printed for people or as JSON for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vestrik::tool {

struct DirectoryEntry {
    unsigned blocks = 0;
    std::string name;    // ASCII, as typed to reach the file
    std::string bytes;   // PETSCII, the exact bytes the drive finds the file by
    std::string behind;  // ASCII shown behind the closing quote (",8,1"), usually ""
    std::string type;    // "prg", "seq", "usr", "rel", "del", lower case
    bool closed = true;  // false for a file left open (listed with "*")
    bool locked = false; // listed with "<"
};

struct Directory {
    std::string disk_name;
    std::string disk_name_bytes; // PETSCII, all 16 bytes
    std::string disk_id;  // the two-character id
    std::string dos_type; // e.g. "2a"
    std::vector<DirectoryEntry> files;
    std::optional<unsigned> blocks_free;
};

// Never reads past the listing; a listing cut short gives what it held.
Directory parse_listing(std::span<const std::uint8_t> listing);

// The drive a listing came from, for the JSON form.
struct ListedDrive {
    std::string model; // as identification names it
    std::string kind;  // "d64", "d71", ...
    int sectors = 0;   // all sectors of the disk
};

void print_directory(std::ostream &out, const Directory &directory);
// With drive, also the drive's kind and the disk's totals.
void print_directory_json(std::ostream &out, const Directory &directory, const ListedDrive *drive = nullptr);

// The first entry whose name matches pattern with the drive's wildcards
// ("*" ends the comparison, "?" matches one character).
const DirectoryEntry *find_entry(const Directory &directory, const std::string &pattern);

// Bytes as hexadecimal digits ("4d494400"), and back; from_hex throws a
// usage failure for anything but an even number of hexadecimal digits.
std::string to_hex(const std::string &bytes);
std::string from_hex(const std::string &digits);

} // namespace vestrik::tool

// The "$" listing a drive sends as a BASIC program, turned into entries, and
// printed for people or as JSON for scripts.
#pragma once

#include "petscii_text.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vestrik::tool {

struct DirectoryEntry {
    unsigned blocks = 0;
    std::string name;    // as shown and typed to reach the file (petscii_text.h; '?' for a byte without a typed form)
    std::string bytes;   // PETSCII, the exact bytes the drive finds the file by
    std::string behind;  // shown behind the closing quote (",8,1"), usually "": the library's ASCII form
    std::string type;    // "prg", "seq", "usr", "rel", "del", lower case
    bool closed = true;  // false for a file left open (listed with "*")
    bool locked = false; // listed with "<"
};

struct Directory {
    std::string disk_name; // as shown, without the trailing blanks
    std::string disk_name_bytes; // PETSCII, all 16 bytes
    std::string disk_id;  // the two-character id
    std::string dos_type; // e.g. "2a"
    std::vector<DirectoryEntry> files;
    std::optional<unsigned> blocks_free;
};

// Never reads past the listing; a listing cut short gives what it held.
// Names are shown in charset.
Directory parse_listing(std::span<const std::uint8_t> listing, Charset charset = terminal_charset());

// The drive a listing came from, for the JSON form.
struct ListedDrive {
    std::string model; // as identification names it
    std::string kind;  // "d64", "d71", ...; "" for a drive of no known kind
    int sectors = 0;   // all sectors of the disk; 0 when not known
};

void print_directory(std::ostream &out, const Directory &directory);
// Names in Unicode whatever the terminal takes. With drive, also the drive's
// kind and the disk's totals.
void print_directory_json(std::ostream &out, const Directory &directory, const ListedDrive *drive = nullptr);

// A name's bytes in quotes as the listing will show them: up to the first
// shifted space between the quotes, the rest behind the closing quote.
std::string listed_name(const std::string &bytes, Charset charset);

// Whether the bytes of name match pattern (bytes too) as the drive matches
// them: "*" ends the comparison, "?" matches any one byte.
bool name_matches(const std::string &pattern, const std::string &name);

// The first entry whose bytes match pattern (PETSCII) with the drive's
// wildcards.
const DirectoryEntry *find_entry(const Directory &directory, const std::string &pattern);

// The entry whose name is exactly bytes; nullptr for none.
const DirectoryEntry *entry_with_bytes(const Directory &directory, const std::string &bytes);

// Bytes as hexadecimal digits ("4d494400"), and back; from_hex throws a
// usage failure for anything but an even number of hexadecimal digits.
std::string to_hex(const std::string &bytes);
std::string from_hex(const std::string &digits);

} // namespace vestrik::tool

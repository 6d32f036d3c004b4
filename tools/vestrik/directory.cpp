/*
 * Copies what the library's listing parser finds into a Directory, prints that as a drive-style
 * listing or as JSON, and looks entries up by name. A name is kept twice: as text in the charset
 * the caller asked for, and as its raw bytes. The text listing prints the first form; lookups,
 * hexadecimal and the JSON names start from the bytes, so they do not depend on the terminal.
 */
#include "directory.h"

#include "failure.h"
#include "json.h"
#include "utf8.h"

#include <vestrik_disk.h>

#include <memory>
#include <new>

namespace vestrik::tool {

namespace {

// text and blanks after it up to width columns; every character a name
// shows takes one column, also those of more than one byte (£ ↑ ←).
std::string padded(const std::string &text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length)
        ++columns;
    // The comparison comes first because the subtraction is unsigned: 20 columns in a width of 16
    // would otherwise ask for a huge number of blanks. Longer text is returned whole, never cut.
    return text + std::string(columns < width ? width - columns : 0, ' ');
}

std::string without_trailing_blanks(std::string text) {
    // For text that is empty or all blanks the search gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

Directory parse_listing(std::span<const std::uint8_t> listing, Charset charset) {
    // Owns the parsed listing until return; header and entry below are references obtained from
    // it, so what the Directory keeps goes into its own strings.
    const std::unique_ptr<vestrik_disk_directory, decltype(&vestrik_disk_directory_free)> parsed(
        vestrik_disk_directory_parse(listing.data(), listing.size()), &vestrik_disk_directory_free);
    // A null result is reported as lack of memory, which also lets the lines below dereference the
    // pointer.
    if (!parsed)
        throw std::bad_alloc();
    Directory directory;
    const vestrik_disk_header &header = *vestrik_disk_directory_header(parsed.get());
    directory.disk_name_bytes.assign(reinterpret_cast<const char *>(header.name.bytes), header.name.length);
    directory.disk_name = without_trailing_blanks(shown_text(directory.disk_name_bytes, charset));
    directory.disk_id = header.id;
    directory.dos_type = header.dos_type;
    // Left unset when the listing has no such line, so that a full disk (0) stays distinct from an
    // unknown count.
    if (header.has_blocks_free)
        directory.blocks_free = header.blocks_free;
    for (size_t i = 0; i < vestrik_disk_directory_count(parsed.get()); ++i) {
        const vestrik_disk_entry &entry = *vestrik_disk_directory_entry(parsed.get(), i);
        const std::string bytes(reinterpret_cast<const char *>(entry.name.bytes), entry.name.length);
        // The values follow the order of DirectoryEntry's fields. Several neighbours are strings,
        // so a swap of name and bytes would still compile.
        directory.files.push_back({entry.blocks, shown_text(bytes, charset), bytes, entry.name.behind_quote,
                                   entry.type_text, entry.closed != 0, entry.locked != 0});
    }
    return directory;
}

void print_directory(std::ostream &out, const Directory &directory) {
    out << "0 \"" << padded(directory.disk_name, 16) << "\" " << directory.disk_id;
    if (!directory.dos_type.empty())
        out << ' ' << directory.dos_type;
    out << '\n';
    for (const DirectoryEntry &entry : directory.files) {
        // As the drive shows it: whatever the entry holds after its first
        // shifted space stands behind the closing quote, inside the 18
        // columns of the quotes and the 16 name bytes.
        const std::string quoted = "\"" + entry.name + "\"" + entry.behind;
        // A closed, unlocked "GAME" of 12 blocks gives "12" and three blanks, the quoted name and
        // 12 blanks, then a blank, the type and a blank.
        out << format("%-5u", entry.blocks) << padded(quoted, 18)
            << format("%c%s%c\n", entry.closed ? ' ' : '*', entry.type.c_str(), entry.locked ? '<' : ' ');
    }
    if (directory.blocks_free)
        out << *directory.blocks_free << " blocks free.\n";
}

void print_directory_json(std::ostream &out, const Directory &directory, const ListedDrive *drive) {
    out << "{\"disk\": {\"name\": "
        << json_string(without_trailing_blanks(shown_text(directory.disk_name_bytes, Charset::unicode)))
        << ", \"id\": " << json_string(directory.disk_id) << ", \"dos_type\": " << json_string(directory.dos_type)
        << ", \"name_hex\": " << json_string(to_hex(directory.disk_name_bytes)) << "},\n";
    // Without a drive both the "drive" and "totals" objects are left out; "blocks_free" at the end
    // is written either way.
    if (drive) {
        unsigned used = 0;
        for (const DirectoryEntry &entry : directory.files)
            used += entry.blocks;
        // A drive of no known kind has neither.
        out << " \"drive\": {\"model\": " << json_string(drive->model) << ", \"kind\": "
            << (drive->kind.empty() ? std::string("null") : json_string(drive->kind)) << ", \"sectors\": "
            << (drive->sectors == 0 ? std::string("null") : std::to_string(drive->sectors))
            << "},\n \"totals\": {\"files\": " << directory.files.size()
            << ", \"blocks_used\": " << used << ", \"blocks_free\": ";
        if (directory.blocks_free)
            out << *directory.blocks_free;
        else
            out << "null";
        out << "},\n";
    }
    out << " \"files\": [";
    for (size_t i = 0; i < directory.files.size(); ++i) {
        const DirectoryEntry &entry = directory.files[i];
        // The comma goes before an entry rather than after it, so none trails the last one.
        out << (i ? ",\n   " : "\n   ") << "{\"name\": " << json_string(shown_text(entry.bytes, Charset::unicode))
            << ", \"type\": " << json_string(entry.type) << ", \"blocks\": " << entry.blocks
            << ", \"closed\": " << (entry.closed ? "true" : "false")
            << ", \"locked\": " << (entry.locked ? "true" : "false")
            << ", \"name_hex\": " << json_string(to_hex(entry.bytes))
            << ", \"behind_quote\": " << json_string(entry.behind) << "}";
    }
    out << (directory.files.empty() ? "],\n" : "\n ],\n") << " \"blocks_free\": ";
    if (directory.blocks_free)
        out << *directory.blocks_free;
    else
        out << "null";
    out << "}\n";
}

std::string listed_name(const std::string &bytes, Charset charset) {
    // Splits at the first shifted space and drops that byte: AB, a0, then ",8" becomes "AB",8 with
    // the quotes around AB alone.
    const auto end = bytes.find('\xa0');
    const std::string behind = end == std::string::npos ? std::string() : bytes.substr(end + 1);
    return "\"" + shown_text(bytes.substr(0, end), charset) + "\"" + without_trailing_blanks(shown_text(behind, charset));
}

// The star is tested before the name's length, so "AB*" matches "AB" too, and whatever follows the
// star is ignored. Without a star the lengths must agree: "AB" does not match "ABC".
bool name_matches(const std::string &pattern, const std::string &name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*')
            return true;
        if (i >= name.size() || (pattern[i] != '?' && pattern[i] != name[i]))
            return false;
    }
    return pattern.size() == name.size();
}

// Here "*" and "?" are ordinary bytes. The pointer leads into directory.files and holds only as
// long as that vector is alive and unchanged.
const DirectoryEntry *entry_with_bytes(const Directory &directory, const std::string &bytes) {
    for (const DirectoryEntry &entry : directory.files)
        if (entry.bytes == bytes)
            return &entry;
    return nullptr;
}

// With several matches the listing's order decides, so "*" gives the first entry. The pointer has
// the same lifetime as in entry_with_bytes.
const DirectoryEntry *find_entry(const Directory &directory, const std::string &pattern) {
    for (const DirectoryEntry &entry : directory.files)
        if (name_matches(pattern, entry.bytes))
            return &entry;
    return nullptr;
}

std::string to_hex(const std::string &bytes) {
    std::string digits;
    // Without the cast a signed char such as a0 would be widened to ffffffa0 instead of giving two
    // digits.
    for (const char c : bytes)
        digits += format("%02x", static_cast<unsigned char>(c));
    return digits;
}

std::string from_hex(const std::string &digits) {
    // Checked up front so that the loop below takes full pairs and std::stoi meets nothing it
    // would throw on. Empty input is refused as well, though to_hex gives "" for an empty name.
    if (digits.empty() || digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail(exit_usage, format("\"%s\" is not a name in hexadecimal: give two digits per byte, e.g. 4d494400 "
                                "(`vestrik dir DEV --json` shows each name as name_hex)",
                                digits.c_str()));
    std::string bytes;
    for (size_t at = 0; at < digits.size(); at += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(at, 2), nullptr, 16));
    return bytes;
}

} // namespace vestrik::tool

#include "directory.h"

#include "failure.h"
#include "json.h"

#include <vestrik_disk.h>

#include <memory>
#include <new>

namespace vestrik::tool {

Directory parse_listing(std::span<const std::uint8_t> listing) {
    const std::unique_ptr<vestrik_disk_directory, decltype(&vestrik_disk_directory_free)> parsed(
        vestrik_disk_directory_parse(listing.data(), listing.size()), &vestrik_disk_directory_free);
    if (!parsed)
        throw std::bad_alloc();
    Directory directory;
    const vestrik_disk_header &header = *vestrik_disk_directory_header(parsed.get());
    directory.disk_name = header.name.text;
    directory.disk_name_bytes.assign(reinterpret_cast<const char *>(header.name.bytes), header.name.length);
    directory.disk_id = header.id;
    directory.dos_type = header.dos_type;
    if (header.has_blocks_free)
        directory.blocks_free = header.blocks_free;
    for (size_t i = 0; i < vestrik_disk_directory_count(parsed.get()); ++i) {
        const vestrik_disk_entry &entry = *vestrik_disk_directory_entry(parsed.get(), i);
        directory.files.push_back({entry.blocks, entry.name.text,
                                   std::string(reinterpret_cast<const char *>(entry.name.bytes), entry.name.length),
                                   entry.name.behind_quote, entry.type_text, entry.closed != 0, entry.locked != 0});
    }
    return directory;
}

void print_directory(std::ostream &out, const Directory &directory) {
    out << format("0 \"%-16s\" ", directory.disk_name.c_str()) << directory.disk_id;
    if (!directory.dos_type.empty())
        out << ' ' << directory.dos_type;
    out << '\n';
    for (const DirectoryEntry &entry : directory.files) {
        // As the drive shows it: whatever the entry holds after its first
        // shifted space stands behind the closing quote, inside the 18
        // columns of the quotes and the 16 name bytes.
        const std::string quoted = "\"" + entry.name + "\"" + entry.behind;
        out << format("%-5u%-18s%c%s%c\n", entry.blocks, quoted.c_str(), entry.closed ? ' ' : '*', entry.type.c_str(),
                      entry.locked ? '<' : ' ');
    }
    if (directory.blocks_free)
        out << *directory.blocks_free << " blocks free.\n";
}

void print_directory_json(std::ostream &out, const Directory &directory, const ListedDrive *drive) {
    out << "{\"disk\": {\"name\": " << json_string(directory.disk_name)
        << ", \"id\": " << json_string(directory.disk_id) << ", \"dos_type\": " << json_string(directory.dos_type)
        << ", \"name_hex\": " << json_string(to_hex(directory.disk_name_bytes)) << "},\n";
    if (drive) {
        unsigned used = 0;
        for (const DirectoryEntry &entry : directory.files)
            used += entry.blocks;
        out << " \"drive\": {\"model\": " << json_string(drive->model) << ", \"kind\": " << json_string(drive->kind)
            << ", \"sectors\": " << drive->sectors << "},\n \"totals\": {\"files\": " << directory.files.size()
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
        out << (i ? ",\n   " : "\n   ") << "{\"name\": " << json_string(entry.name)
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

const DirectoryEntry *find_entry(const Directory &directory, const std::string &pattern) {
    for (const DirectoryEntry &entry : directory.files)
        if (vestrik_disk_name_matches(pattern.c_str(), entry.name.c_str()))
            return &entry;
    return nullptr;
}

std::string to_hex(const std::string &bytes) {
    std::string digits;
    for (const char c : bytes)
        digits += format("%02x", static_cast<unsigned char>(c));
    return digits;
}

std::string from_hex(const std::string &digits) {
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

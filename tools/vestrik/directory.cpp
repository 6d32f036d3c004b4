#include "directory.h"

#include "failure.h"
#include "petscii_text.h"

#include <algorithm>
#include <cctype>

namespace vestrik::tool {
namespace {

struct Line {
    unsigned number = 0;
    std::string text; // PETSCII bytes of the line
};

std::vector<Line> basic_lines(std::span<const std::uint8_t> listing) {
    std::vector<Line> lines;
    size_t at = 2; // load address
    while (at + 4 <= listing.size()) {
        if (listing[at] == 0 && listing[at + 1] == 0)
            break; // end of program
        Line line;
        line.number = listing[at + 2] | (listing[at + 3] << 8);
        at += 4;
        while (at < listing.size() && listing[at] != 0)
            line.text += static_cast<char>(listing[at++]);
        ++at;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string trim(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits a line into the quoted name and what follows it.
bool split_quoted(const std::string &text, std::string &name, std::string &rest) {
    const auto open = text.find('"');
    if (open == std::string::npos)
        return false;
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    name = text.substr(open + 1, close - open - 1);
    rest = text.substr(close + 1);
    return true;
}

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            out += format("\\u%04x", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

Directory parse_listing(std::span<const std::uint8_t> listing) {
    Directory directory;
    const std::vector<Line> lines = basic_lines(listing);
    bool header = true;
    for (const Line &line : lines) {
        std::string name;
        std::string rest;
        const bool quoted = split_quoted(line.text, name, rest);
        if (header && quoted) {
            header = false;
            directory.disk_name = to_ascii(name);
            directory.disk_name.erase(directory.disk_name.find_last_not_of(' ') + 1);
            const std::string id = trim(to_ascii(rest));
            directory.disk_id = id.substr(0, std::min<size_t>(2, id.size()));
            directory.dos_type = id.size() > 3 ? trim(id.substr(3)) : std::string();
            continue;
        }
        if (quoted) {
            DirectoryEntry entry;
            entry.blocks = line.number;
            entry.name = to_ascii(name);
            const std::string flags = to_ascii(rest);
            entry.closed = flags.find('*') == std::string::npos;
            entry.locked = flags.find('<') != std::string::npos;
            std::string type;
            for (const char c : flags)
                if (std::isalpha(static_cast<unsigned char>(c)))
                    type += c;
            entry.type = lower(type.substr(0, 3));
            directory.files.push_back(std::move(entry));
        } else if (lower(to_ascii(line.text)).find("blocks free") != std::string::npos) {
            directory.blocks_free = line.number;
        }
    }
    return directory;
}

void print_directory(std::ostream &out, const Directory &directory) {
    out << format("0 \"%-16s\" ", directory.disk_name.c_str()) << directory.disk_id;
    if (!directory.dos_type.empty())
        out << ' ' << directory.dos_type;
    out << '\n';
    for (const DirectoryEntry &entry : directory.files) {
        const std::string quoted = "\"" + entry.name + "\"";
        out << format("%-5u%-19s%c%s%c\n", entry.blocks, quoted.c_str(), entry.closed ? ' ' : '*', entry.type.c_str(),
                      entry.locked ? '<' : ' ');
    }
    if (directory.blocks_free)
        out << *directory.blocks_free << " blocks free.\n";
}

void print_directory_json(std::ostream &out, const Directory &directory) {
    out << "{\"disk\": {\"name\": " << json_string(directory.disk_name)
        << ", \"id\": " << json_string(directory.disk_id) << ", \"dos_type\": " << json_string(directory.dos_type)
        << "},\n \"files\": [";
    for (size_t i = 0; i < directory.files.size(); ++i) {
        const DirectoryEntry &entry = directory.files[i];
        out << (i ? ",\n   " : "\n   ") << "{\"name\": " << json_string(entry.name)
            << ", \"type\": " << json_string(entry.type) << ", \"blocks\": " << entry.blocks
            << ", \"closed\": " << (entry.closed ? "true" : "false")
            << ", \"locked\": " << (entry.locked ? "true" : "false") << "}";
    }
    out << (directory.files.empty() ? "],\n" : "\n ],\n") << " \"blocks_free\": ";
    if (directory.blocks_free)
        out << *directory.blocks_free;
    else
        out << "null";
    out << "}\n";
}

const DirectoryEntry *find_entry(const Directory &directory, const std::string &pattern) {
    for (const DirectoryEntry &entry : directory.files) {
        size_t i = 0;
        bool match = true;
        for (; i < pattern.size(); ++i) {
            if (pattern[i] == '*')
                break;
            if (i >= entry.name.size() || (pattern[i] != '?' && pattern[i] != entry.name[i])) {
                match = false;
                break;
            }
        }
        if (match && (i < pattern.size() || i == entry.name.size()))
            return &entry;
    }
    return nullptr;
}

} // namespace vestrik::tool

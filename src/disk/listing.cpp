#include "disk/listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "disk/text.h"

namespace vestrik::disk {
namespace {

struct Line {
    unsigned number = 0;
    std::string text; // PETSCII bytes of the line
};

std::vector<Line> basic_lines(std::span<const std::uint8_t> listing) {
    std::vector<Line> lines;
    std::size_t at = 2; // load address
    while (at + 4 <= listing.size()) {
        if (listing[at] == 0 && listing[at + 1] == 0) {
            break; // end of program
        }
        Line line;
        line.number = listing[at + 2] | (listing[at + 3] << 8);
        at += 4;
        while (at < listing.size() && listing[at] != 0) {
            line.text += static_cast<char>(listing[at++]);
        }
        ++at;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string trim(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string lower(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Splits a line into the quoted name and what follows it.
bool split_quoted(const std::string &text, std::string &name, std::string &rest) {
    const auto open = text.find('"');
    if (open == std::string::npos) {
        return false;
    }
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    name = text.substr(open + 1, close - open - 1);
    rest = text.substr(close + 1);
    return true;
}

void set_name(vestrik_disk_name &name, const std::string &petscii, const std::string &text) {
    name.length = static_cast<unsigned>(std::min<std::size_t>(petscii.size(), VESTRIK_DISK_NAME_BYTES));
    std::memcpy(name.bytes, petscii.data(), name.length);
    set_field(name.text, text);
}

} // namespace

void parse_listing(std::span<const std::uint8_t> listing, vestrik_disk_directory &directory) {
    directory = {};
    bool header = true;
    for (const Line &line : basic_lines(listing)) {
        std::string name;
        std::string rest;
        const bool quoted = split_quoted(line.text, name, rest);
        if (header && quoted) {
            header = false;
            std::string text = to_ascii(name);
            text.erase(text.find_last_not_of(' ') + 1);
            set_name(directory.header.name, name, text);
            const std::string id = trim(to_ascii(rest));
            set_field(directory.header.id, id.substr(0, std::min<std::size_t>(2, id.size())));
            set_field(directory.header.dos_type, id.size() > 3 ? trim(id.substr(3)) : std::string());
            continue;
        }
        if (quoted) {
            vestrik_disk_entry entry{};
            entry.blocks = line.number;
            set_name(entry.name, name, to_ascii(name));
            const std::string flags = to_ascii(rest);
            entry.closed = flags.find('*') == std::string::npos ? 1 : 0;
            entry.locked = flags.find('<') != std::string::npos ? 1 : 0;
            std::string type;
            for (const char c : flags) {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    type += c;
                }
            }
            type = lower(type.substr(0, 3));
            set_field(entry.type_text, type);
            entry.type = vestrik_disk_type_from_name(entry.type_text);
            directory.entries.push_back(entry);
        } else if (lower(to_ascii(line.text)).find("blocks free") != std::string::npos) {
            directory.header.has_blocks_free = 1;
            directory.header.blocks_free = line.number;
        }
    }
}

} // namespace vestrik::disk

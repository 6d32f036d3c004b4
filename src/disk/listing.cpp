#include "disk/listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "disk/text.h"

namespace vestrik::disk {
namespace {

constexpr std::uint8_t quote = '"';
constexpr std::uint8_t reverse_on = 0x12;
constexpr std::size_t name_column = 17; // 16 name bytes and the closing quote, between the quotes

// One line of the listing: the quoted name as its exact bytes and what the
// line shows behind it, or (for a line without a name) its whole text.
struct Line {
    unsigned number = 0;
    bool quoted = false;
    String name;     // PETSCII bytes between the quotes, by which the drive finds the file
    String behind;   // PETSCII bytes behind the closing quote inside the name's column
    String rest;     // PETSCII bytes after the name's column (type and flags), or the whole line
};

// Where the closing quote of the name column starting at field stands, if
// the column has the shape a drive gives it: the quote after the 16th byte,
// or at the first shifted space with a blank in the last place. A name
// holding a quote itself reads as the longest name the column allows.
std::optional<std::size_t> closing_quote(const std::uint8_t *field) {
    if (field[name_column - 1] == quote)
        return name_column - 1;
    if (field[name_column - 1] != ' ' && field[name_column - 1] != 0xA0)
        return std::nullopt;
    for (std::size_t at = name_column - 1; at-- > 0;)
        if (field[at] == quote)
            return at;
    return std::nullopt;
}

std::size_t line_end(std::span<const std::uint8_t> listing, std::size_t from) {
    while (from < listing.size() && listing[from] != 0)
        ++from;
    return from;
}

// Splits a line of text into the quoted name and what follows it, for lines
// that do not have a drive's fixed shape.
bool split_quoted(const String &text, String &name, String &rest) {
    const auto open = text.find('"');
    if (open == String::npos) {
        return false;
    }
    const auto close = text.find('"', open + 1);
    if (close == String::npos) {
        return false;
    }
    name = text.substr(open + 1, close - open - 1);
    rest = text.substr(close + 1);
    return true;
}

// The name is read by the listing's structure, not by searching for a quote
// or the end of the line: a name may hold any byte, 0x00 and '"' included.
support::Vector<Line> listing_lines(std::span<const std::uint8_t> listing) {
    support::Vector<Line> lines;
    std::size_t at = 2; // load address
    while (at + 4 <= listing.size()) {
        if (listing[at] == 0 && listing[at + 1] == 0) {
            break; // end of program
        }
        Line line;
        line.number = listing[at + 2] | (listing[at + 3] << 8);
        const std::size_t text = at + 4;
        std::size_t open = text;
        while (open < listing.size() && (listing[open] == ' ' || listing[open] == reverse_on)) {
            ++open;
        }
        const std::uint8_t *field = listing.data() + open + 1;
        std::optional<std::size_t> close;
        if (open < listing.size() && listing[open] == quote && open + 1 + name_column <= listing.size()) {
            close = closing_quote(field);
        }
        std::size_t end;
        if (close) {
            line.quoted = true;
            line.name.assign(field, field + *close);
            line.behind.assign(field + *close + 1, field + name_column);
            end = line_end(listing, open + 1 + name_column);
            line.rest.assign(field + name_column, listing.data() + end);
        } else {
            end = line_end(listing, text);
            const String whole(listing.data() + text, listing.data() + end);
            line.quoted = split_quoted(whole, line.name, line.rest);
            if (!line.quoted) {
                line.rest = whole;
            }
        }
        at = end + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

String trim(String text) {
    const auto first = text.find_first_not_of(' ');
    if (first == String::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

String lower(String text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void set_name(vestrik_disk_name &name, const String &petscii, const String &text,
              const String &behind) {
    name.length = static_cast<unsigned>(std::min<std::size_t>(petscii.size(), VESTRIK_DISK_NAME_BYTES));
    std::memcpy(name.bytes, petscii.data(), name.length);
    set_field(name.text, text);
    set_field(name.behind_quote, behind);
}

} // namespace

void parse_listing(std::span<const std::uint8_t> listing, vestrik_disk_directory &directory) {
    directory = {};
    bool header = true;
    for (const Line &line : listing_lines(listing)) {
        if (header && line.quoted) {
            header = false;
            String text = to_ascii(line.name);
            text.erase(text.find_last_not_of(' ') + 1);
            set_name(directory.header.name, line.name, text, "");
            const String id = trim(to_ascii(line.rest));
            set_field(directory.header.id, id.substr(0, std::min<std::size_t>(2, id.size())));
            set_field(directory.header.dos_type, id.size() > 3 ? trim(id.substr(3)) : String());
            continue;
        }
        if (line.quoted) {
            vestrik_disk_entry entry{};
            entry.blocks = line.number;
            String behind = to_ascii(line.behind);
            behind.erase(behind.find_last_not_of(' ') + 1);
            set_name(entry.name, line.name, to_ascii(line.name), behind);
            const String flags = to_ascii(line.rest);
            entry.closed = flags.find('*') == String::npos ? 1 : 0;
            entry.locked = flags.find('<') != String::npos ? 1 : 0;
            String type;
            for (const char c : flags) {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    type += c;
                }
            }
            type = lower(type.substr(0, 3));
            set_field(entry.type_text, type);
            entry.type = vestrik_disk_type_from_name(entry.type_text);
            directory.entries.push_back(entry);
        } else if (lower(to_ascii(line.rest)).find("blocks free") != String::npos) {
            directory.header.has_blocks_free = 1;
            directory.header.blocks_free = line.number;
        }
    }
}

} // namespace vestrik::disk

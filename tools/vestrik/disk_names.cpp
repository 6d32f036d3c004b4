/*
 * Guards the names sent to the drive. check_new_name refuses a new name the drive would misread,
 * while exact_name takes the bytes of a name already on the disk, masks the troublesome ones with
 * '?' and checks in the listing what that pattern hits. Neither talks to the drive, so the result
 * holds only while the given Directory still matches the disk.
 */
#include "disk_names.h"

#include "failure.h"

#include <array>

namespace vestrik::tool {
namespace {

struct Forbidden {
    char character;
    const char *why;
};

// What the drive does with each character inside a name.
constexpr std::array forbidden{
    Forbidden{'*', "the drive takes it as a pattern for any rest of a name"},
    Forbidden{'?', "the drive takes it as a pattern for any one character"},
    Forbidden{',', "the drive takes what follows as the file type and mode"},
    Forbidden{':', "the drive takes what stands before it as the drive number"},
    Forbidden{'=', "the drive takes it as the separator of the two names of a rename or copy"},
    Forbidden{'"', "the listing would end the name there"},
};

// The drive's wildcards on exact bytes: "*" matches the rest, "?" one byte.
bool bytes_match(const std::string &pattern, const std::string &name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        // '*' is tested before the length, so AB* also matches AB.
        if (pattern[i] == '*')
            return true;
        if (i >= name.size() || (pattern[i] != '?' && pattern[i] != name[i]))
            return false;
    }
    // Without a '*' the lengths must agree: AB does not match ABC.
    return pattern.size() == name.size();
}

} // namespace

void check_new_name(const std::string &name, const char *what) {
    if (name.empty())
        fail(exit_usage, format("%s is empty; a name on the disk has 1 to %zu characters", what, longest_name));
    // Table order decides which character is reported: a,b* is refused for '*' at position 4, not
    // for ',' at 2.
    for (const Forbidden &entry : forbidden)
        if (const auto at = name.find(entry.character); at != std::string::npos)
            fail(exit_usage, format("%s \"%s\" holds '%c' at position %zu (%s); choose a name without it",
                                    what, name.c_str(), entry.character, at + 1, entry.why));
    if (name.size() > longest_name)
        fail(exit_usage, format("%s \"%s\" has %zu characters; a name on the disk has at most %zu", what, name.c_str(),
                                name.size(), longest_name));
}

std::string exact_name(const Directory &directory, const std::string &bytes, bool command, Matches matches,
                       unsigned device) {
    std::string pattern = bytes;
    // Each byte is replaced by one '?', so the length stays the same and no '*' is left.
    for (char &c : pattern)
        if (c == ',' || c == '*' || c == '?' || c == '=' || (command && (c == ':' || c == '\r')))
            c = '?';
    if (pattern.find_first_of("*?") == std::string::npos)
        return pattern;
    const DirectoryEntry *first = nullptr;
    for (const DirectoryEntry &entry : directory.files) {
        if (!bytes_match(pattern, entry.bytes))
            continue;
        // Set before the test below, so that another entry in first place is caught in both modes.
        // For A,B the pattern is A?B: a later AXB stops only Matches::only, an earlier one also
        // stops Matches::first.
        if (first == nullptr)
            first = &entry;
        // The drive takes the first match; a second one matters only to a
        // command that acts on every match, or when it comes first.
        if (entry.bytes != bytes && (matches == Matches::only || first == &entry))
            fail(exit_drive_error,
                 format("the name %s cannot be sent to the drive as it is, and the pattern that stands for it "
                        "also matches \"%s\" on device %u.\n  try: rename one of them first (`vestrik dir %u "
                        "--json` shows each name in hexadecimal)",
                        to_hex(bytes).c_str(), entry.name.c_str(), device, device));
    }
    return pattern;
}

} // namespace vestrik::tool

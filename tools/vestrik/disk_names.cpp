/*
 * Guards the two ways a name is prepared for the drive. A new name is mapped to PETSCII and
 * refused unless it can be stored exactly as typed. The name of an existing entry is kept, but
 * bytes with a special meaning become '?', and the resulting pattern is tested against a directory
 * listing the caller supplies. Nothing is sent from here: the result is either the bytes to use or
 * a failure.
 */
#include "disk_names.h"

#include "failure.h"
#include "petscii_text.h"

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
    Forbidden{'\r', "the drive takes it as the end of the command"},
};

} // namespace

void check_new_bytes(const std::string &bytes, const std::string &shown, const std::string &what) {
    if (bytes.empty())
        fail(exit_usage, format("%s is empty; a name on the disk has 1 to %zu characters", what.c_str(), longest_name));
    // The table's order, not the place in the name, decides which character is reported: "a:b*" is
    // refused for '*' at position 4, not for ':' at 2.
    for (const Forbidden &entry : forbidden)
        if (const auto at = bytes.find(entry.character); at != std::string::npos) {
            const std::string sign = entry.character == '\r' ? "\\r" : std::string(1, entry.character);
            fail(exit_usage, format("%s \"%s\" holds '%s' at position %zu (%s); choose a name without it",
                                    what.c_str(), shown.c_str(), sign.c_str(), at + 1, entry.why));
        }
    // Counts the mapped bytes, not what was typed: 16 pass, 17 fail.
    if (bytes.size() > longest_name)
        fail(exit_usage, format("%s \"%s\" has %zu characters; a name on the disk has at most %zu", what.c_str(),
                                shown.c_str(), bytes.size(), longest_name));
}

std::string new_name(const std::string &typed, const std::string &what, const std::string &instead) {
    const std::string bytes = typed_to_petscii(typed, what, instead);
    check_new_bytes(bytes, typed, what);
    return bytes;
}

std::string exact_name(const Directory &directory, const std::string &bytes, bool command, Matches matches,
                       unsigned device) {
    // One byte is swapped for one '?', so the pattern keeps the name's length: "A,B" becomes
    // "A?B".
    std::string pattern = bytes;
    for (char &c : pattern)
        if (c == ',' || c == '*' || c == '?' || c == '=' || (command && (c == ':' || c == '\r')))
            c = '?';
    // Without a wildcard the directory is not consulted, so a name that has no entry is returned
    // as well.
    if (pattern.find_first_of("*?") == std::string::npos)
        return pattern;
    const DirectoryEntry *first = nullptr;
    for (const DirectoryEntry &entry : directory.files) {
        if (!name_matches(pattern, entry.bytes))
            continue;
        // For "A,B", a listing of "A,B" then "AXB" passes with Matches::first and fails with
        // Matches::only; "AXB" listed first fails with both.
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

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

} // namespace

void check_new_name(const std::string &name, const char *what) {
    if (name.empty())
        fail(exit_usage, format("%s is empty; a name on the disk has 1 to %zu characters", what, longest_name));
    for (const Forbidden &entry : forbidden)
        if (const auto at = name.find(entry.character); at != std::string::npos)
            fail(exit_usage, format("%s \"%s\" holds '%c' at position %zu (%s); choose a name without it",
                                    what, name.c_str(), entry.character, at + 1, entry.why));
    if (name.size() > longest_name)
        fail(exit_usage, format("%s \"%s\" has %zu characters; a name on the disk has at most %zu", what, name.c_str(),
                                name.size(), longest_name));
}

} // namespace vestrik::tool

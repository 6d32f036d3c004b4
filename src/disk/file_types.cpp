// File type numbers and their names, one table for both directions.
#include <array>
#include <cctype>
#include <cstring>

#include "vestrik_disk.h"

namespace {

// The position is the type number, so "prg" is type 2. Names must stay three lower-case letters,
// as the lookup by name relies on both.
constexpr std::array type_names{"del", "seq", "prg", "usr", "rel"};

} // namespace

extern "C" {

const char *vestrik_disk_type_name(int type) {
    if (type < 0 || static_cast<std::size_t>(type) >= type_names.size()) {
        return "";
    }
    return type_names[static_cast<std::size_t>(type)];
}

int vestrik_disk_type_from_name(const char *name) {
    // The length check keeps the three-character loop below inside the string: "PRG" gives 2,
    // while "prg " with a trailing blank gives unknown.
    if (name == nullptr || std::strlen(name) != 3) {
        return VESTRIK_DISK_TYPE_UNKNOWN;
    }
    for (std::size_t type = 0; type < type_names.size(); ++type) {
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i) {
            same = same && std::tolower(static_cast<unsigned char>(name[i])) == type_names[type][i];
        }
        if (same) {
            return static_cast<int>(type);
        }
    }
    return VESTRIK_DISK_TYPE_UNKNOWN;
}

} // extern "C"

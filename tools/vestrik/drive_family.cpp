/*
 * Translates between drive types, disk families and the names of image kinds. family_of searches a
 * fixed table, and the text functions build on upper_name, so that messages spell a kind the same
 * way everywhere.
 */
#include "drive_family.h"

#include "failure.h"

#include <array>
#include <cctype>

namespace vestrik::tool {
namespace {

struct TypeFamily {
    cbm_device_type type;
    const geometry::Family *family;
};

// The 1570 is a one-sided 1571 and takes the 1541's disks; the IEEE drives
// 2031, 3040 and 4040 write the 1541's format.
constexpr std::array type_families{
    TypeFamily{DEVICE_TYPE_1541, &geometry::family_1541}, TypeFamily{DEVICE_TYPE_1570, &geometry::family_1541},
    TypeFamily{DEVICE_TYPE_1571, &geometry::family_1571}, TypeFamily{DEVICE_TYPE_1581, &geometry::family_1581},
    TypeFamily{DEVICE_TYPE_2031, &geometry::family_1541}, TypeFamily{DEVICE_TYPE_3040, &geometry::family_1541},
    TypeFamily{DEVICE_TYPE_4040, &geometry::family_1541}, TypeFamily{DEVICE_TYPE_8050, &geometry::family_8050},
    TypeFamily{DEVICE_TYPE_8250, &geometry::family_8250},
};

} // namespace

// A type without a row gives nullptr, which callers treat as an unknown drive. A further type of
// an existing family needs only a row above.
const geometry::Family *family_of(cbm_device_type type) {
    for (const TypeFamily &row : type_families)
        if (row.type == type)
            return row.family;
    return nullptr;
}

std::optional<geometry::Kind> parse_kind(const std::string &text) { return geometry::kind_named(text); }

std::string upper_name(geometry::Kind kind) {
    std::string out(geometry::name_of(kind));
    // The cast to unsigned char matters: toupper is undefined for a negative char.
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string kind_text(const geometry::Geometry &geometry) {
    return format("%s (%s)", upper_name(geometry.kind).c_str(), geometry.drive);
}

std::string kinds_taken(const geometry::Family &family) {
    std::string text;
    // Geometries can share a kind, so a name already in text is skipped: D64 met twice and then
    // D71 gives "D64 or D71".
    for (const geometry::Geometry &geometry : geometry::geometries())
        if (family.takes_kind(geometry.kind) && text.find(upper_name(geometry.kind)) == std::string::npos)
            text += (text.empty() ? "" : " or ") + upper_name(geometry.kind);
    return text;
}

} // namespace vestrik::tool

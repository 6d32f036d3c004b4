#include "media/geometry.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vestrik::geometry {

namespace {

// Tracks 36-40 of the 40-track 1541 disks (and 41-42 of the rare 42-track
// ones) continue the outermost zone.
constexpr std::array zones_1541{Zone{17, 21}, Zone{24, 19}, Zone{30, 18}, Zone{42, 17}};
constexpr std::array zones_1581{Zone{80, 40}};
constexpr std::array zones_8050{Zone{39, 29}, Zone{53, 27}, Zone{64, 25}, Zone{77, 23}};

// The D80 and D82 exist without error-info bytes only.
constexpr std::array table{
    Geometry{Kind::d64, "d64", "1541", 35, 42, zones_1541, true},
    Geometry{Kind::d71, "d71", "1571", 70, 35, zones_1541, true},
    Geometry{Kind::d81, "d81", "1581", 80, 80, zones_1581, true},
    Geometry{Kind::d80, "d80", "8050", 77, 77, zones_8050, false},
    Geometry{Kind::d82, "d82", "8250", 154, 77, zones_8050, false},
    Geometry{Kind::d64, "d64", "1541", 40, 42, zones_1541, true},
    Geometry{Kind::d64, "d64", "1541", 42, 42, zones_1541, true},
};

constexpr std::size_t bytes_per_sector = sector_size;

} // namespace

int Geometry::sectors_in(int track) const {
    if (track < 1 || track > tracks)
        return 0;
    const int on_side = (track - 1) % tracks_per_side + 1;
    for (const Zone &zone : zones)
        if (on_side <= zone.last_track)
            return zone.sectors;
    return 0;
}

int Geometry::first_index(int track) const {
    // Whole sides before the track's own, then the zones of its side up to
    // it: a few steps, since every sector access asks.
    const auto on_a_side = [this](int count) {
        int sectors = 0;
        int first = 1;
        for (const Zone &zone : zones) {
            const int last = std::min(zone.last_track, count);
            if (last >= first)
                sectors += (last - first + 1) * zone.sectors;
            first = zone.last_track + 1;
        }
        return sectors;
    };
    const int before = std::clamp(track, 1, tracks + 1) - 1;
    return before / tracks_per_side * on_a_side(tracks_per_side) + on_a_side(before % tracks_per_side);
}

std::size_t Geometry::image_size(bool with_error_info) const {
    const auto sectors = static_cast<std::size_t>(total_sectors());
    return sectors * bytes_per_sector + (with_error_info ? sectors : 0);
}

std::span<const Geometry> geometries() { return table; }

const Geometry &standard(Kind kind) {
    for (const Geometry &geometry : table)
        if (geometry.kind == kind)
            return geometry;
    return table.front();
}

const Geometry *find(Kind kind, int tracks) {
    for (const Geometry &geometry : table)
        if (geometry.kind == kind && geometry.tracks == tracks)
            return &geometry;
    return nullptr;
}

std::optional<Kind> kind_named(std::string_view name) {
    for (const Geometry &geometry : table) {
        const std::string_view known = geometry.name;
        if (known.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(name[i])) == known[i];
        if (same)
            return geometry.kind;
    }
    return std::nullopt;
}

const char *name_of(Kind kind) { return standard(kind).name; }

std::optional<ImageLayout> layout_for_size(std::size_t size) {
    for (const Geometry &geometry : table)
        for (const bool error_info : {false, true})
            if ((!error_info || geometry.error_info) && geometry.image_size(error_info) == size)
                return ImageLayout{&geometry, error_info};
    return std::nullopt;
}

// Codes 2-11 stand for 20-29, 15 for a drive that is not ready, and the
// 1571 and 1581 use 16 for a byte that does not decode (24). The codes 0
// and 12-14 never come from a controller and count as no error.
int status_for_error_byte(std::uint8_t code) {
    if (code >= 2 && code <= 11)
        return 18 + code;
    if (code == 15)
        return 74;
    if (code == 16)
        return 24;
    return 0;
}

std::uint8_t error_byte_for_status(int status) {
    if (status < 20)
        return 1;
    if (status <= 29)
        return static_cast<std::uint8_t>(status - 18);
    if (status == 74)
        return 15;
    return 4; // anything else that lost the sector counts as a missing data block
}

} // namespace vestrik::geometry

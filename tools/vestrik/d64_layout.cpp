#include "d64_layout.h"

#include <array>

namespace vestrik::tool {
namespace {

struct Zone {
    int last_track;
    int sectors;
};
constexpr std::array zones{Zone{17, 21}, Zone{24, 19}, Zone{30, 18}, Zone{40, 17}};

constexpr size_t sector_size = 256;

} // namespace

int sectors_per_track(int track) {
    if (track < 1)
        return 0;
    for (const Zone &zone : zones)
        if (track <= zone.last_track)
            return zone.sectors;
    return 0;
}

int sector_count(int tracks) {
    int count = 0;
    for (int track = 1; track <= tracks; ++track)
        count += sectors_per_track(track);
    return count;
}

int sector_index(int track, int sector) { return sector_count(track - 1) + sector; }

size_t image_size(const D64Geometry &geometry) {
    const auto sectors = static_cast<size_t>(sector_count(geometry.tracks));
    return sectors * sector_size + (geometry.error_info ? sectors : 0);
}

std::optional<D64Geometry> geometry_for_size(size_t size) {
    for (const int tracks : {35, 40})
        for (const bool error_info : {false, true}) {
            const D64Geometry geometry{tracks, error_info};
            if (image_size(geometry) == size)
                return geometry;
        }
    return std::nullopt;
}

// Read and write errors 20 to 29 are numbered 2 to 11 in the error
// information; a missing disk is 15.
std::uint8_t error_byte_for_status(int status) {
    if (status < 20)
        return 1;
    if (status <= 29)
        return static_cast<std::uint8_t>(status - 18);
    if (status == 74)
        return 15;
    return 4; // anything else that lost the sector counts as a missing data block
}

} // namespace vestrik::tool

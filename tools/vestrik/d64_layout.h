// The layout of a D64 image: sectors per track by zone, where each sector
// lies in the file, and the error bytes of the error-information variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vestrik::tool {

struct D64Geometry {
    int tracks = 35;         // 35 or 40
    bool error_info = false; // one error byte per sector after the data
};

int sectors_per_track(int track); // 0 outside 1..40
int sector_count(int tracks);     // all sectors of tracks 1..tracks
// The sector's index in image order (track 1 sector 0 is 0).
int sector_index(int track, int sector);
size_t image_size(const D64Geometry &geometry);
std::optional<D64Geometry> geometry_for_size(size_t size);

// The error byte that stands for a drive status in the error information;
// 1 means no error.
std::uint8_t error_byte_for_status(int status);

} // namespace vestrik::tool

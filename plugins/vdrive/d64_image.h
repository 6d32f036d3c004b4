// A D64 disk image held in memory: geometry, sector access, the error-info
// bytes, and the block availability map (BAM) on track 18 sector 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "status.h"

namespace vestrik::vdrive {

struct Location {
    int track = 0;
    int sector = 0;
    bool operator==(const Location &) const = default;
};

inline constexpr int directory_track = 18;
inline constexpr int sector_size = 256;
inline constexpr int data_per_block = 254;
inline constexpr int file_interleave = 10;
inline constexpr int directory_interleave = 3;

class D64Image {
public:
    // 35 or 40 tracks, each with or without the trailing error-info bytes.
    static std::optional<D64Image> from_bytes(std::vector<uint8_t> bytes);
    // A blank (all zero) image; format it before use.
    static D64Image blank(int tracks, bool error_bytes);
    static bool valid_size(std::size_t size);
    static int sectors_in(int track);

    int tracks() const { return tracks_; }
    bool has_error_bytes() const { return error_bytes_; }
    int total_sectors() const;
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    bool valid(int track, int sector) const;
    bool valid(Location where) const { return valid(where.track, where.sector); }
    // The 256 bytes of a sector; the caller checks valid() first.
    uint8_t *sector(Location where);
    const uint8_t *sector(Location where) const;
    // A running number 0..total_sectors()-1, for visited sets.
    int index(Location where) const;
    // The read error a sector's error-info byte asks for (ok when none).
    Status read_error(Location where) const;
    void clear_error_bytes();
    // A sector written anew reads back without error.
    void clear_error(Location where);

    // BAM.
    bool is_free(Location where) const;
    void allocate(Location where);
    void release(Location where);
    void set_track_free(int track, bool free);
    int free_on_track(int track) const;
    // Free blocks outside the directory track: the "BLOCKS FREE." figure.
    int blocks_free() const;

    // The next free block of a file after previous (or the first one when
    // previous is empty), searching outward from the directory track.
    std::optional<Location> next_file_block(std::optional<Location> previous) const;
    // The next free directory sector after previous on the directory track.
    std::optional<Location> next_directory_block(Location previous) const;

private:
    D64Image(std::vector<uint8_t> bytes, int tracks, bool error_bytes);
    uint8_t *map_entry(int track);
    const uint8_t *map_entry(int track) const;
    std::optional<Location> free_on_track_from(int track, int first) const;

    std::vector<uint8_t> bytes_;
    int tracks_ = 35;
    bool error_bytes_ = false;
};

} // namespace vestrik::vdrive

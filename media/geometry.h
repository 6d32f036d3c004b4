// Disk geometries of the Commodore drive families: how many tracks, how
// many sectors each track holds, and where a sector lies in an image file.
// Shared by the virtual drive and the tool, so that both agree on every
// image they exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vestrik::geometry {

inline constexpr int sector_size = 256;

// The image kinds, one per drive family.
enum class Kind { d64, d71, d81, d80, d82 };

// Tracks up to last_track (counted within a side) hold sectors sectors.
struct Zone {
    int last_track;
    int sectors;
};

struct Geometry {
    Kind kind;
    const char *name;        // file extension without the dot: "d64", ...
    const char *drive;       // the drive that makes such disks: "1541", ...
    int tracks;              // all tracks, both sides
    int tracks_per_side;     // the zones start again on the second side
    std::span<const Zone> zones;
    bool error_info;         // whether a variant with error-info bytes exists

    // 0 for a track the disk does not have.
    int sectors_in(int track) const;
    // Image order index of track/0 (track 1 sector 0 is 0); tracks beyond
    // the disk count as the sectors before them.
    int first_index(int track) const;
    int total_sectors() const { return first_index(tracks + 1); }
    bool valid(int track, int sector) const {
        return track >= 1 && track <= tracks && sector >= 0 && sector < sectors_in(track);
    }
    // The sector's index in image order; the caller checks valid() first.
    int index(int track, int sector) const { return first_index(track) + sector; }
    std::size_t image_size(bool with_error_info) const;
};

// Every geometry, the standard one of each kind first.
std::span<const Geometry> geometries();

// The standard geometry of a kind (35 tracks for a D64).
const Geometry &standard(Kind kind);
// A geometry by kind and number of tracks; nullptr when there is none.
const Geometry *find(Kind kind, int tracks);
// A kind by its name ("d64", "D71", ...); nullopt for anything else.
std::optional<Kind> kind_named(std::string_view name);
const char *name_of(Kind kind);

constexpr unsigned kind_bit(Kind kind) { return 1u << static_cast<unsigned>(kind); }

// The disks a drive family takes: the kind it formats, and every kind it
// reads and writes. The 1571 also takes the 1541's single-sided disks and
// the 8250 the 8050's.
struct Family {
    Kind native;
    unsigned takes; // kind_bit of each kind
    bool takes_kind(Kind kind) const { return (takes & kind_bit(kind)) != 0; }
};
inline constexpr Family family_1541{Kind::d64, kind_bit(Kind::d64)};
inline constexpr Family family_1571{Kind::d71, kind_bit(Kind::d64) | kind_bit(Kind::d71)};
inline constexpr Family family_1581{Kind::d81, kind_bit(Kind::d81)};
inline constexpr Family family_8050{Kind::d80, kind_bit(Kind::d80)};
inline constexpr Family family_8250{Kind::d82, kind_bit(Kind::d80) | kind_bit(Kind::d82)};

struct ImageLayout {
    const Geometry *geometry = nullptr;
    bool error_info = false;
};

// What an image of this many bytes holds. No two layouts share a size, so
// the size alone decides; nullopt for a size no layout has.
std::optional<ImageLayout> layout_for_size(std::size_t size);

// Error-info bytes: one per sector after the sector data, holding the job
// code the drive's controller returned for that sector (1 = no error).
// The drive status a code stands for, 0 for the codes that mean no error.
int status_for_error_byte(std::uint8_t code);
// The code that records a failed read with this drive status; 1 below 20.
std::uint8_t error_byte_for_status(int status);

} // namespace vestrik::geometry

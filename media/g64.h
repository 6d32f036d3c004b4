// G64 files: the raw GCR tracks of a 1541 disk, each as it is (any length,
// any density, per-byte speed maps), at whole- and half-track positions.
//
// File layout: "GCR-1541", version 0, N (half-track entries, at most 84),
// the slot size S (16 bits); N track offsets and N speed entries (32 bits
// each, little-endian); each track block a 16-bit length L then L GCR
// bytes, filled to S. A speed entry 0-3 is the zone of the whole track;
// a larger value is the offset of a speed map of ceil(S/4) bytes (2 bits a
// GCR byte, the first byte in the top bits). Offset 0: no track there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/gcr_track.h"

namespace vestrik::media {

struct G64Image {
    static constexpr std::size_t max_positions = 84; // tracks 1.0 to 42.5
    static constexpr std::uint16_t standard_slot = 7928;

    // positions[i] is track 1 + i/2: even entries whole tracks, odd ones
    // half-tracks; nullopt where the file has no track.
    std::vector<std::optional<GcrTrack>> positions = std::vector<std::optional<GcrTrack>>(max_positions);
    // The slot size read from the file (written: see write_g64).
    std::uint16_t slot_size = standard_slot;

    // The track at a whole track number (1-42), or nullptr.
    const GcrTrack *track(int number) const;
};

// Parses a G64 file; nullopt with a reason naming the fault (not a G64, a
// double-sided one, a table or track outside the file, a track longer
// than its slot, a bad speed entry).
std::optional<G64Image> read_g64(std::span<const std::uint8_t> file, std::string *reason);

// A G64 file of the image: N = 84 entries, slot size the standard 7928 or
// the longest track if longer; tracks in position order after the tables,
// each filled with $55 to the slot; speed maps after the tracks for
// tracks with per-byte zones. Tracks longer than 65535 bytes cannot be
// stored: nullopt with a reason.
std::optional<std::vector<std::uint8_t>> write_g64(const G64Image &image, std::string *reason);

// The G64 a D64 image turns into: every track encoded in the DOS layout
// (encode_track), the ID from 18/0, error bytes as their defects.
// d64 is the image's bytes (35, 40 or 42 tracks, with or without error bytes);
// nullopt for another size.
std::optional<G64Image> g64_from_d64(std::span<const std::uint8_t> d64, std::string *reason);

// The D64 a G64 reads as, sector by sector as the DOS reads them
// (decode_track): 35 tracks, or 40 or 42 when the G64 has sectors beyond
// track 35; the ID the DOS compares with is the one in the header of
// 18/0. Sectors whose data block was not found read as zeros. Error bytes
// follow the sectors when any sector did not read OK (01 for those that
// did). nullopt with a reason when the G64 has no readable track 18 header.
std::optional<std::vector<std::uint8_t>> d64_from_g64(const G64Image &image, std::string *reason);

} // namespace vestrik::media

// A 1541 disk track as the head sees it: a circular stream of GCR bytes
// written at a density (speed zone), with no index. Made from a D64 track
// in the layout the DOS format writes (error bytes rendered as the defects
// that make the DOS report them), and read back as the DOS reads sectors.
//
// Layout of one sector (the DOS format's, with the gaps of disk images):
//   5 × $FF sync · header (10 GCR bytes of 08, C, S, T, I2, I1, 0F, 0F
//   where I1 = BAM $A2, I2 = BAM $A3, C = S ^ T ^ I1 ^ I2) · 9 × $55 ·
//   5 × $FF sync · data (325 GCR bytes of 07, 256 bytes, X = xor of them,
//   00, 00) · g × $55;
// the sectors in order 0, 1, ... from the track's start, then $55 up to the
// zone's bytes per track (at 300 rpm). g and the length per zone:
//   zone 3 (tracks 1-17, 21 sectors): g 8, 7692 bytes
//   zone 2 (18-24, 19):               g 17, 7142
//   zone 1 (25-30, 18):               g 12, 6666
//   zone 0 (31-42, 17):               g 9, 6250
//
// Error bytes (the D64's error-info byte of a sector) become defects:
//   $02 (20) the header's $08 written as $FF; $03 (21) both syncs of the
//   sector written as $55; $04 (22) the data block's $07 written as $00;
//   $05 (23) the data checksum xor $FF; $09 (27) the header checksum xor
//   $FF; $0B (29) I1 xor $FF in the header (checksum made with it); every
//   other value (00, 01, 24-26, 28, ...) no change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vestrik::media {

// D64 error-info codes (the controller's job codes) and the DOS status each
// stands for.
enum ErrorCode : std::uint8_t {
    error_ok = 0x01,             // 00
    error_no_header = 0x02,      // 20
    error_no_sync = 0x03,        // 21
    error_no_data = 0x04,        // 22
    error_data_checksum = 0x05,  // 23
    error_decoding = 0x06,       // 24
    error_header_checksum = 0x09,// 27
    error_id_mismatch = 0x0B,    // 29
};
// The DOS status number of an error code (20 for $02, ...); 0 for OK and
// for codes the DOS does not give on a read.
int dos_status_of(std::uint8_t code);

inline constexpr int sector_bytes = 256;
inline constexpr int header_gcr_bytes = 10;
inline constexpr int data_gcr_bytes = 325;
inline constexpr int sync_bytes = 5;
inline constexpr int header_gap = 9;

// Speed zones (density select), 0 (slowest) to 3.
struct Zone {
    int zone;
    int sectors;
    int gap;         // g above
    int track_bytes; // bytes per track at 300 rpm
};
// The zone the DOS uses for a track (1-42; tracks above 35 by convention).
const Zone &zone_of_track(int track);
// A bit cell at a zone lasts (16 − zone) × 4 ticks of 16 MHz.
constexpr int bit_cell_ticks(int zone) { return (16 - zone) * 4; }

struct DiskId {
    std::uint8_t first = '0';  // BAM $A2 (I1)
    std::uint8_t second = '0'; // BAM $A3 (I2)
};

struct GcrTrack {
    std::vector<std::uint8_t> bytes;
    // The zone every byte was written at: one entry for the whole track, or
    // one per byte (a G64 speed map).
    std::vector<std::uint8_t> zones{3};
    int zone_at(std::size_t byte) const { return zones.size() == 1 ? zones[0] : zones[byte]; }
    bool uniform() const { return zones.size() == 1; }
    bool operator==(const GcrTrack &) const = default;
};

// A D64 track (1-42) in the DOS layout: sectors holds the track's sectors
// (zone_of_track(track).sectors × 256 bytes), errors their error bytes, or
// is empty for none.
GcrTrack encode_track(int track, std::span<const std::uint8_t> sectors, std::span<const std::uint8_t> errors,
                      DiskId id);

// The GCR bytes of one block: 4 data bytes per 5 GCR bytes.
void encode_block(std::span<const std::uint8_t> data, std::uint8_t *gcr);

// A sector as the DOS would read it from a track.
struct DecodedSector {
    std::uint8_t code = error_no_header; // an ErrorCode
    bool header_found = false;           // a header with this track and sector
    bool data_found = false;             // a data block after it (whatever its checks)
    DiskId header_id;                    // the ID its header carries, when found
    std::array<std::uint8_t, sector_bytes> data{};
};

// Reads every sector 0..sectors-1 of a track, as the DOS decides it: the
// stream is scanned bit by bit (it need not be byte-aligned and wraps at
// its end) for syncs (10 or more 1 bits); the bits after a sync are a
// header when they decode to $08, and the block after the next sync
// (within 500 bytes) is its data. Per sector, in this order:
//   no sync anywhere on the track: 21; no header with this track and
//   sector: 20; its header checksum wrong: 27; its ID not `id`: 29; the
//   block after it not starting with $07: 22; an invalid GCR code in it: 24;
//   its checksum wrong: 23; else OK.
// Of several headers for one sector the first good one counts. The data is
// returned whenever a block was found after the header (data_found), also
// when the code is not OK.
std::vector<DecodedSector> decode_track(const GcrTrack &track, int track_number, int sectors, DiskId id);

} // namespace vestrik::media

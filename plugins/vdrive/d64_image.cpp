/*
 * Serves sectors, error codes and block allocation out of one flat byte vector, so writing through
 * a sector pointer changes the image itself. Sectors come first in track order, followed, when
 * present, by one error byte per sector under the same running number. from_bytes and blank pair
 * the vector's size with a track count, and all offset arithmetic relies on that pairing. The BAM
 * has no cached copy: allocation edits its sector in place and searches read the bits again. A
 * search only proposes a block; the caller must allocate it before asking again, or the same block
 * comes back.
 */
#include "d64_image.h"

#include <array>
#include <cstring>

namespace vestrik::vdrive {

namespace {

struct Geometry {
    int tracks;
    bool error_bytes;
    std::size_t size;
};

// 35 tracks hold 683 sectors: 683 * 256 = 174848 bytes, or 175531 with an error byte for each. 40
// tracks hold 768 sectors. No size occurs twice, so the size alone picks the row.
constexpr std::array geometries{
    Geometry{35, false, 174848},
    Geometry{35, true, 175531},
    Geometry{40, false, 196608},
    Geometry{40, true, 197376},
};

// Where the BAM keeps a track's free count and bitmap: tracks 1-35 in the
// standard place, 36-40 where 40-track DOS extensions keep them.
constexpr int bam_standard = 0x04;
constexpr int bam_extended = 0xC0;

// First sector number of each track, counted from 0 at track 1.
int first_sector_of(int track) {
    // Track 18 follows 17 tracks of 21 sectors and so starts at 357. Asking for one track past the
    // last yields the sector total.
    int first = 0;
    for (int t = 1; t < track; ++t)
        first += D64Image::sectors_in(t);
    return first;
}

} // namespace

D64Image::D64Image(std::vector<uint8_t> bytes, int tracks, bool error_bytes)
    : bytes_(std::move(bytes)), tracks_(tracks), error_bytes_(error_bytes) {}

bool D64Image::valid_size(std::size_t size) {
    for (const auto &geometry : geometries)
        if (geometry.size == size)
            return true;
    return false;
}

std::optional<D64Image> D64Image::from_bytes(std::vector<uint8_t> bytes) {
    for (const auto &geometry : geometries)
        if (geometry.size == bytes.size())
            return D64Image(std::move(bytes), geometry.tracks, geometry.error_bytes);
    return std::nullopt;
}

// A combination missing from the table falls back to 35 tracks without error bytes instead of
// failing.
D64Image D64Image::blank(int tracks, bool error_bytes) {
    for (const auto &geometry : geometries)
        if (geometry.tracks == tracks && geometry.error_bytes == error_bytes)
            return D64Image(std::vector<uint8_t>(geometry.size), tracks, error_bytes);
    return D64Image(std::vector<uint8_t>(geometries[0].size), 35, false);
}

int D64Image::sectors_in(int track) {
    if (track < 1)
        return 0;
    if (track <= 17)
        return 21;
    if (track <= 24)
        return 19;
    if (track <= 30)
        return 18;
    return track <= 40 ? 17 : 0;
}

int D64Image::total_sectors() const { return first_sector_of(tracks_ + 1); }

bool D64Image::valid(int track, int sector) const {
    return track >= 1 && track <= tracks_ && sector >= 0 && sector < sectors_in(track);
}

// Does no range check: track 1 sector 21 would give 21, which is really track 2 sector 0.
int D64Image::index(Location where) const { return first_sector_of(where.track) + where.sector; }

uint8_t *D64Image::sector(Location where) {
    return bytes_.data() + static_cast<std::size_t>(index(where)) * sector_size;
}

const uint8_t *D64Image::sector(Location where) const {
    return bytes_.data() + static_cast<std::size_t>(index(where)) * sector_size;
}

Status D64Image::read_error(Location where) const {
    if (!error_bytes_ || !valid(where))
        return {};
    // With 35 tracks, track 18 sector 0 has its error byte at 174848 + 357 = 175205.
    const std::size_t at =
        static_cast<std::size_t>(total_sectors()) * sector_size + static_cast<std::size_t>(index(where));
    const int code = bytes_[at];
    // Error-info codes 2..11 stand for drive errors 20..29; of those only
    // the ones a read can meet are reported (25, 26 and 28 concern writes).
    if (code < 2 || code > 11)
        return {};
    const int error = 18 + code;
    if (error == write_error_verify || error == write_protect_on || error == write_error_long)
        return {};
    return {error, where.track, where.sector};
}

void D64Image::clear_error_bytes() {
    if (!error_bytes_)
        return;
    const std::size_t at = static_cast<std::size_t>(total_sectors()) * sector_size;
    std::memset(bytes_.data() + at, 1, bytes_.size() - at);
}

void D64Image::clear_error(Location where) {
    if (error_bytes_ && valid(where))
        bytes_[static_cast<std::size_t>(total_sectors()) * sector_size + static_cast<std::size_t>(index(where))] = 1;
}

uint8_t *D64Image::map_entry(int track) {
    uint8_t *bam = sector({directory_track, 0});
    // An entry is a free count followed by three bitmap bytes. Track 35 lands at 0x04 + 136 =
    // 0x8C, and track 36 starts over at 0xC0.
    return track <= 35 ? bam + bam_standard + 4 * (track - 1) : bam + bam_extended + 4 * (track - 36);
}

const uint8_t *D64Image::map_entry(int track) const {
    return const_cast<D64Image *>(this)->map_entry(track);
}

bool D64Image::is_free(Location where) const {
    if (!valid(where))
        return false;
    const uint8_t *entry = map_entry(where.track);
    // A set bit means free. Sector 10 is bit 2 of the second bitmap byte, entry[2].
    return (entry[1 + where.sector / 8] >> (where.sector % 8)) & 1;
}

void D64Image::allocate(Location where) {
    // Leaving early for a block already taken keeps the count from dropping twice for one block.
    if (!is_free(where))
        return;
    uint8_t *entry = map_entry(where.track);
    entry[1 + where.sector / 8] &= static_cast<uint8_t>(~(1u << (where.sector % 8)));
    // The count may disagree with the bitmap on a damaged disk; at 0 a decrement would wrap to
    // 255.
    if (entry[0] > 0)
        --entry[0];
}

void D64Image::release(Location where) {
    if (!valid(where) || is_free(where))
        return;
    uint8_t *entry = map_entry(where.track);
    entry[1 + where.sector / 8] |= static_cast<uint8_t>(1u << (where.sector % 8));
    ++entry[0];
}

void D64Image::set_track_free(int track, bool free) {
    if (track < 1 || track > tracks_)
        return;
    uint8_t *entry = map_entry(track);
    entry[1] = entry[2] = entry[3] = 0;
    entry[0] = 0;
    if (!free)
        return;
    // Only bits of existing sectors are set. On a track of 19, the third bitmap byte gets bits 0
    // to 2 and the rest stay clear.
    for (int s = 0; s < sectors_in(track); ++s)
        entry[1 + s / 8] |= static_cast<uint8_t>(1u << (s % 8));
    entry[0] = static_cast<uint8_t>(sectors_in(track));
}

int D64Image::free_on_track(int track) const {
    // Counted from the bitmap rather than trusted from the count byte, so a
    // damaged BAM cannot promise blocks that the allocator then cannot find.
    int free = 0;
    for (int s = 0; s < sectors_in(track); ++s)
        free += is_free({track, s});
    return free;
}

int D64Image::blocks_free() const {
    int free = 0;
    for (int t = 1; t <= tracks_; ++t)
        if (t != directory_track)
            free += free_on_track(t);
    return free;
}

// Tries each sector of the track once, wrapping past the end. A track without sectors skips the
// loop, so the modulo never divides by zero.
std::optional<Location> D64Image::free_on_track_from(int track, int first) const {
    const int count = sectors_in(track);
    for (int step = 0; step < count; ++step) {
        const Location candidate{track, (first + step) % count};
        if (is_free(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<Location> D64Image::next_file_block(std::optional<Location> previous) const {
    // Stays on the previous block's track while it has room: after sector 15 of 21 the search
    // begins at (15 + 10) % 21 = 4. The valid() test also guarantees a nonzero count.
    if (previous && previous->track != directory_track && valid(*previous)) {
        const int count = sectors_in(previous->track);
        if (auto here = free_on_track_from(previous->track, (previous->sector + file_interleave) % count))
            return here;
    }
    // Tracks by distance from the directory track, the inner one first, so
    // that head movement stays short as on the drive.
    for (int distance = 1; distance < tracks_; ++distance)
        for (int track : {directory_track - distance, directory_track + distance})
            if (track >= 1 && track <= tracks_ && free_on_track(track) > 0)
                if (auto here = free_on_track_from(track, 0))
                    return here;
    return std::nullopt;
}

std::optional<Location> D64Image::next_directory_block(Location previous) const {
    const int count = sectors_in(directory_track);
    return free_on_track_from(directory_track, (previous.sector + directory_interleave) % count);
}

} // namespace vestrik::vdrive

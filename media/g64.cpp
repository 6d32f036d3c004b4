/*
 * Translates between G64 files, G64Image and D64 images. A G64 file has a 12-byte head, a table of
 * track offsets, a table of speed entries, then the tracks, each a 16-bit length and its bytes,
 * and any speed maps. read_g64 and write_g64 convert between that layout and G64Image, which has
 * two positions per track for the half tracks. The D64 functions work on G64Image alone and leave
 * the track encoding to encode_track and decode_track. On failure each returns nullopt and puts a
 * message into reason if one was passed.
 */
#include "media/g64.h"

#include <algorithm>
#include <cstring>

#include "media/geometry.h"

namespace vestrik::media {

namespace {

constexpr char signature[] = "GCR-1541";
// Recognised only to give a more precise refusal.
constexpr char signature_1571[] = "GCR-1571";
constexpr std::size_t signature_size = 8;
// Signature (8), version (1), number of entries (1) and slot size (2).
constexpr std::size_t tables_at = 12;

// The caller checks that four bytes are there. The top byte is widened before the shift, since
// shifting it as an int could reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16)) |
           (static_cast<std::uint32_t>(file[at + 3]) << 24);
}

void put16(std::vector<std::uint8_t> &out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Index 34 is "track 18" and index 35 "track 18.5".
std::string position_name(std::size_t index) {
    std::string name = "track " + std::to_string(index / 2 + 1);
    if (index % 2) name += ".5";
    return name;
}

bool fail(std::string *reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

} // namespace

// Whole tracks only: number 18 is position 34. The pointer leads into this image; nullptr stands
// for a number out of range or an empty position.
const GcrTrack *G64Image::track(int number) const {
    const auto index = static_cast<std::size_t>((number - 1) * 2);
    if (number < 1 || index >= positions.size() || !positions[index]) return nullptr;
    return &*positions[index];
}

std::optional<G64Image> read_g64(std::span<const std::uint8_t> file, std::string *reason) {
    // Requiring the full 12 bytes here also covers the reads of version, entry count and slot size
    // below.
    if (file.size() < tables_at || std::memcmp(file.data(), signature, signature_size) != 0) {
        if (file.size() >= signature_size && std::memcmp(file.data(), signature_1571, signature_size) == 0)
            fail(reason, "a double-sided G64 (GCR-1571): the 1541 reads single-sided ones (GCR-1541)");
        else
            fail(reason, "not a G64 file: it does not start with GCR-1541");
        return std::nullopt;
    }
    if (file[8] != 0) {
        fail(reason, "G64 version " + std::to_string(file[8]) + " is not known (only version 0 is)");
        return std::nullopt;
    }
    const std::size_t entries = file[9];
    if (entries == 0 || entries > G64Image::max_positions) {
        fail(reason, "the G64 claims " + std::to_string(entries) + " track entries (1 to 84 are possible)");
        return std::nullopt;
    }
    const std::size_t slot = static_cast<std::size_t>(file[10] | (file[11] << 8));
    // Each entry takes 4 bytes in either table.
    if (file.size() < tables_at + entries * 8) {
        fail(reason, "the G64 ends inside its track tables");
        return std::nullopt;
    }
    G64Image image;
    image.slot_size = static_cast<std::uint16_t>(slot);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t offset = le32(file, tables_at + i * 4);
        const std::uint32_t speed = le32(file, tables_at + entries * 4 + i * 4);
        // Offset 0 means that nothing is stored for this position, which stays empty.
        if (offset == 0) continue;
        const std::string where = position_name(i);
        // A track may not start within the head or the tables, and its length field must fit. The
        // offset is widened before the addition so that a value near the 32-bit limit does not
        // wrap where size_t is larger.
        if (offset < tables_at + entries * 8 || std::size_t{offset} + 2 > file.size()) {
            fail(reason, where + ": its offset " + std::to_string(offset) + " lies outside the G64's track data");
            return std::nullopt;
        }
        const std::size_t length = static_cast<std::size_t>(file[offset] | (file[offset + 1] << 8));
        if (length > slot) {
            fail(reason, where + ": " + std::to_string(length) + " bytes, longer than the file's slot size of " +
                             std::to_string(slot));
            return std::nullopt;
        }
        if (offset + 2 + length > file.size()) {
            fail(reason, where + ": the track runs past the end of the file");
            return std::nullopt;
        }
        GcrTrack track;
        track.bytes.assign(file.begin() + offset + 2, file.begin() + static_cast<std::ptrdiff_t>(offset + 2 + length));
        // A small value is the zone itself, a larger one the file offset of a map. The two cannot
        // be confused, as offsets 0-3 lie inside the signature.
        if (speed <= 3) {
            track.zones = {static_cast<std::uint8_t>(speed)};
        } else {
            // A map covers the whole slot, not just the track's length, at four bytes of track per
            // map byte: a slot of 10 needs 3.
            const std::size_t map_size = (slot + 3) / 4;
            if (speed < tables_at + entries * 8 || speed + map_size > file.size()) {
                fail(reason, where + ": its speed entry " + std::to_string(speed) +
                                 " is neither a zone (0-3) nor a speed map inside the file");
                return std::nullopt;
            }
            std::vector<std::uint8_t> zones(length);
            // The highest bit pair belongs to the first of the four bytes. Byte 5 is in the second
            // map byte, shifted right by 4.
            for (std::size_t b = 0; b < length; ++b)
                zones[b] = static_cast<std::uint8_t>((file[speed + b / 4] >> (6 - 2 * (b % 4))) & 3);
            // A map of one zone throughout is that zone.
            if (length == 0 || std::all_of(zones.begin(), zones.end(), [&](std::uint8_t z) { return z == zones[0]; }))
                track.zones = {length ? zones[0] : std::uint8_t{0}};
            else
                track.zones = std::move(zones);
        }
        image.positions[i] = std::move(track);
    }
    return image;
}

// Works in two passes: the first finds the longest track, because all slots share one size that
// the head must state; the second lays out the tracks.
std::optional<std::vector<std::uint8_t>> write_g64(const G64Image &image, std::string *reason) {
    const std::size_t entries = G64Image::max_positions;
    std::size_t slot = G64Image::standard_slot;
    for (std::size_t i = 0; i < image.positions.size() && i < entries; ++i) {
        if (!image.positions[i]) continue;
        // Both the track length and the slot size are 16-bit fields.
        if (image.positions[i]->bytes.size() > 0xFFFF) {
            fail(reason, position_name(i) + ": " + std::to_string(image.positions[i]->bytes.size()) +
                             " bytes do not fit a G64 track (at most 65535)");
            return std::nullopt;
        }
        slot = std::max(slot, image.positions[i]->bytes.size());
    }
    const std::size_t map_size = (slot + 3) / 4;
    // Zeroed tables make positions without a track read back as absent.
    std::vector<std::uint8_t> out(tables_at + entries * 8, 0);
    std::memcpy(out.data(), signature, signature_size);
    out[8] = 0;
    out[9] = static_cast<std::uint8_t>(entries);
    put16(out, 10, static_cast<unsigned>(slot));
    // Maps are placed behind the last track, so their tracks are remembered until those offsets
    // are known.
    std::vector<std::size_t> with_maps;
    for (std::size_t i = 0; i < image.positions.size() && i < entries; ++i) {
        if (!image.positions[i]) continue;
        const GcrTrack &track = *image.positions[i];
        const std::size_t at = out.size();
        put32(out, tables_at + i * 4, static_cast<std::uint32_t>(at));
        // Pads the slot behind the track. The stored length tells a reader where the real bytes
        // end.
        out.resize(at + 2 + slot, 0x55);
        put16(out, at, static_cast<unsigned>(track.bytes.size()));
        std::copy(track.bytes.begin(), track.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 2));
        if (track.uniform())
            put32(out, tables_at + entries * 4 + i * 4, track.zones[0]);
        else
            with_maps.push_back(i);
    }
    for (std::size_t i : with_maps) {
        const GcrTrack &track = *image.positions[i];
        const std::size_t at = out.size();
        put32(out, tables_at + entries * 4 + i * 4, static_cast<std::uint32_t>(at));
        out.resize(at + map_size, 0);
        // The OR relies on the map having been zeroed by the resize. zones must have an entry for
        // each byte of the track; zone 2 at byte 5 adds 0x20 to the second map byte.
        for (std::size_t b = 0; b < track.bytes.size(); ++b)
            out[at + b / 4] = static_cast<std::uint8_t>(out[at + b / 4] | ((track.zones[b] & 3) << (6 - 2 * (b % 4))));
    }
    return out;
}

std::optional<G64Image> g64_from_d64(std::span<const std::uint8_t> d64, std::string *reason) {
    using geometry::Kind;
    const geometry::Geometry *found = nullptr;
    bool with_errors = false;
    for (int tracks : {35, 40, 42}) {
        const geometry::Geometry *g = geometry::find(Kind::d64, tracks);
        // A layout that geometry does not offer is passed over, so a D64 of its size is refused.
        if (!g) continue;
        for (bool errors : {false, true})
            if (d64.size() == g->image_size(errors)) {
                found = g;
                with_errors = errors;
            }
    }
    if (!found) {
        fail(reason, "a D64 of " + std::to_string(d64.size()) +
                         " bytes: 35, 40 or 42 tracks, with or without error bytes, are known");
        return std::nullopt;
    }
    const std::size_t bam = static_cast<std::size_t>(found->index(18, 0)) * geometry::sector_size;
    // The id follows the 16-character name at 0x90 and two padding bytes, hence 0xA2. It is needed
    // up front because encode_track takes it for every track.
    const DiskId id{d64[bam + 0xA2], d64[bam + 0xA3]};
    const std::size_t errors_at = static_cast<std::size_t>(found->total_sectors()) * geometry::sector_size;
    G64Image image;
    for (int t = 1; t <= found->tracks; ++t) {
        const auto first = static_cast<std::size_t>(found->first_index(t));
        const auto count = static_cast<std::size_t>(found->sectors_in(t));
        // Track 18 starts at sector index 357 and has 19 sectors, so it takes 4864 bytes from
        // 91392.
        auto sectors = d64.subspan(first * geometry::sector_size, count * geometry::sector_size);
        auto errors = with_errors ? d64.subspan(errors_at + first, count) : std::span<const std::uint8_t>{};
        // Only even positions are filled; a D64 has nothing for the half tracks.
        image.positions[static_cast<std::size_t>((t - 1) * 2)] = encode_track(t, sectors, errors, id);
    }
    return image;
}

// The steps depend on each other: the disk id comes first, since later decoding needs it, then the
// number of tracks, which fixes the layout, then the sectors.
std::optional<std::vector<std::uint8_t>> d64_from_g64(const G64Image &image, std::string *reason) {
    using geometry::Kind;
    const GcrTrack *directory = image.track(18);
    const Zone &zone18 = zone_of_track(18);
    std::optional<DiskId> id;
    if (directory) {
        // The real id is not known yet, so an empty one is passed and only the header of sector 0
        // is used from the result.
        const auto sectors = decode_track(*directory, 18, zone18.sectors, DiskId{});
        if (sectors[0].header_found) id = sectors[0].header_id;
    }
    if (!id) {
        fail(reason, "the G64 has no readable header of track 18 sector 0, so its disk ID is not known");
        return std::nullopt;
    }
    // Beyond track 35: as far as a track has a sector of its own.
    int last = 35;
    // Gaps do not end the search: if only track 37 has a sector, last is 37 and the 40-track
    // layout is chosen.
    for (int t = 36; t <= 42; ++t)
        if (const GcrTrack *track = image.track(t)) {
            const auto sectors = decode_track(*track, t, zone_of_track(t).sectors, *id);
            if (std::any_of(sectors.begin(), sectors.end(), [](const DecodedSector &s) { return s.header_found; }))
                last = t;
        }
    const geometry::Geometry *layout = geometry::find(Kind::d64, last <= 35 ? 35 : last <= 40 ? 40 : 42);
    // If that layout is not available, tracks beyond the standard one are left out.
    if (!layout) layout = &geometry::standard(Kind::d64);
    // Sectors whose data is not found stay zero; their error code tells them from real zeros.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout->total_sectors()) * geometry::sector_size, 0);
    std::vector<std::uint8_t> errors(static_cast<std::size_t>(layout->total_sectors()), error_ok);
    bool any_error = false;
    for (int t = 1; t <= layout->tracks; ++t) {
        const int count = layout->sectors_in(t);
        const std::size_t first = static_cast<std::size_t>(layout->first_index(t));
        std::vector<DecodedSector> sectors;
        if (const GcrTrack *track = image.track(t))
            sectors = decode_track(*track, t, count, *id);
        else {
            // An absent track gives each of its sectors the no-sync code, so the result then
            // carries error bytes.
            DecodedSector missing;
            missing.code = error_no_sync;
            sectors.assign(static_cast<std::size_t>(count), missing);
        }
        for (int s = 0; s < count; ++s) {
            const DecodedSector &sector = sectors[static_cast<std::size_t>(s)];
            // Data is kept even when the sector has an error code; the code is stored either way.
            if (sector.data_found)
                std::copy(sector.data.begin(), sector.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>((first + static_cast<std::size_t>(s)) * geometry::sector_size));
            errors[first + static_cast<std::size_t>(s)] = sector.code;
            any_error = any_error || sector.code != error_ok;
        }
    }
    // Without errors the bytes are left off, giving the plain size: 174848 for 35 tracks,
    // otherwise 175531.
    if (any_error) bytes.insert(bytes.end(), errors.begin(), errors.end());
    return bytes;
}

} // namespace vestrik::media

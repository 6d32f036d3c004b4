/*
 * Lays the sectors of a track out as GCR bytes, and finds and checks sectors in such a stream.
 * Encoding works in whole bytes and takes gap and length from the zone table; decoding works in
 * bit positions, since a block may begin at any bit. It lists the block starts, decodes a header
 * at each, then pairs each wanted sector with a header and the nearest block behind it. Nothing is
 * kept between calls.
 */
#include "media/gcr_track.h"

#include <algorithm>
#include <optional>

#include "vestrik.h"

namespace vestrik::media {

namespace {

// Indexed by zone number in zone_of_track, so the rows must stay in ascending zone order.
constexpr Zone zones[] = {
    {0, 17, 9, 6250},
    {1, 18, 12, 6666},
    {2, 19, 17, 7142},
    {3, 21, 8, 7692},
};

constexpr std::uint8_t sync_byte = 0xFF, gap_byte = 0x55;
constexpr std::uint8_t header_id = 0x08, data_id = 0x07;
// Valid GCR has at most eight 1 bits in a row, so a run of ten cannot come from encoded data.
constexpr int sync_bits = 10;
constexpr std::size_t data_search_bits = 500 * 8;

// Bits of a circular stream, the first bit the top bit of byte 0.
class BitStream {
public:
    // Keeps a reference, so the vector must outlive the stream. It must not be empty either, as
    // bit() takes positions modulo the size.
    explicit BitStream(const std::vector<std::uint8_t> &bytes) : bytes_(bytes), size_(bytes.size() * 8) {}
    std::size_t size() const { return size_; }
    int bit(std::size_t i) const {
        i %= size_;
        return (bytes_[i >> 3] >> (7 - (i & 7))) & 1;
    }
    // count bytes starting at bit position `at`, wrapping around.
    void bytes_at(std::size_t at, std::uint8_t *out, std::size_t count) const {
        for (std::size_t n = 0; n < count; ++n) {
            unsigned value = 0;
            for (int b = 0; b < 8; ++b) value = (value << 1) | static_cast<unsigned>(bit(at++));
            out[n] = static_cast<std::uint8_t>(value);
        }
    }

private:
    const std::vector<std::uint8_t> &bytes_;
    std::size_t size_;
};

// The bit positions where a block starts: the first 0 after each run of
// sync_bits or more 1s.
std::vector<std::size_t> block_starts(const BitStream &stream) {
    std::vector<std::size_t> starts;
    const std::size_t size = stream.size();
    // Start counting at a 0 bit, so that a sync across the stream's end is one run: six 1s at the
    // end and four at the beginning make ten.
    std::size_t origin = 0;
    while (origin < size && stream.bit(origin) == 1) ++origin;
    if (origin == size) return starts; // all ones: sync everywhere, no block
    int ones = 0;
    for (std::size_t n = 1; n <= size; ++n) {
        // The last step comes back to origin itself, which closes a run that wraps around.
        const std::size_t at = (origin + n) % size;
        if (stream.bit(at)) {
            ++ones;
            continue;
        }
        if (ones >= sync_bits) starts.push_back(at);
        ones = 0;
    }
    // A start at origin was found last though it is the lowest; sorted, headers are tried in
    // stream order.
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Decodes count GCR bytes (a multiple of 5) into data; false when a code
// was invalid.
bool decode_block(const std::uint8_t *gcr, std::size_t count, std::uint8_t *data) {
    // An invalid code does not end the loop: the later groups are still decoded, and decode_track
    // returns the data even then.
    bool valid = true;
    for (std::size_t group = 0; group < count / 5; ++group)
        if (gcr_5_to_4_decode(gcr + group * 5, data + group * 4, 5, 4) != 0) valid = false;
    return valid;
}

// After start, the fields follow the order on the disk, the second ID byte before the first;
// decode_track fills them by position.
struct Header {
    std::size_t start; // bit position of the block
    std::uint8_t checksum, sector, track, id2, id1;
    bool checksum_ok() const { return checksum == (sector ^ track ^ id1 ^ id2); }
};

} // namespace

int dos_status_of(std::uint8_t code) {
    switch (code) {
    case 0x02: return 20;
    case 0x03: return 21;
    case 0x04: return 22;
    case 0x05: return 23;
    case 0x06: return 24;
    case 0x07: return 25;
    case 0x08: return 26;
    case 0x09: return 27;
    case 0x0A: return 28;
    case 0x0B: return 29;
    default: return 0;
    }
}

const Zone &zone_of_track(int track) {
    if (track <= 17) return zones[3];
    if (track <= 24) return zones[2];
    if (track <= 30) return zones[1];
    return zones[0];
}

// gcr needs 5 bytes for each group begun: 8 header bytes give 10, 260 block bytes give 325.
void encode_block(std::span<const std::uint8_t> data, std::uint8_t *gcr) {
    for (std::size_t group = 0; group * 4 < data.size(); ++group)
        gcr_4_to_5_encode(data.data() + group * 4, gcr + group * 5, std::min<std::size_t>(4, data.size() - group * 4), 5);
}

GcrTrack encode_track(int track, std::span<const std::uint8_t> sectors, std::span<const std::uint8_t> errors,
                      DiskId id) {
    const Zone &zone = zone_of_track(track);
    GcrTrack result;
    result.zones = {static_cast<std::uint8_t>(zone.zone)};
    auto &out = result.bytes;
    out.reserve(static_cast<std::size_t>(zone.track_bytes));
    for (int s = 0; s < zone.sectors; ++s) {
        const std::uint8_t error = errors.empty() ? std::uint8_t{error_ok} : errors[static_cast<std::size_t>(s)];
        const std::uint8_t sync = error == error_no_sync ? gap_byte : sync_byte;
        const auto sector = static_cast<std::uint8_t>(s);
        const auto track_byte = static_cast<std::uint8_t>(track);
        std::uint8_t id1 = id.first;
        // Changed before the checksum is made, because decode_track tests the checksum first and
        // would otherwise report 27 instead of 29.
        if (error == error_id_mismatch) id1 ^= 0xFF;
        std::uint8_t header[8] = {header_id, static_cast<std::uint8_t>(sector ^ track_byte ^ id1 ^ id.second),
                                  sector, track_byte, id.second, id1, 0x0F, 0x0F};
        // $FF starts with the code 10101, whose first 1 joins the sync. Reading then begins a bit
        // late at 01011, the code for 1, so the block cannot pass as a header.
        if (error == error_no_header) header[0] = 0xFF;
        if (error == error_header_checksum) header[1] ^= 0xFF;

        std::uint8_t block[260] = {data_id};
        const std::uint8_t *data = sectors.data() + static_cast<std::size_t>(s) * sector_bytes;
        std::uint8_t checksum = 0;
        // Copies and sums in one step; the sum leaves out the ID byte, and the last two bytes of
        // the block stay 0.
        for (int i = 0; i < sector_bytes; ++i) checksum ^= (block[1 + i] = data[i]);
        block[257] = error == error_data_checksum ? static_cast<std::uint8_t>(checksum ^ 0xFF) : checksum;
        if (error == error_no_data) block[0] = 0x00;

        out.insert(out.end(), sync_bytes, sync);
        const std::size_t header_at = out.size();
        out.resize(header_at + header_gcr_bytes);
        encode_block(header, out.data() + header_at);
        out.insert(out.end(), header_gap, gap_byte);
        out.insert(out.end(), sync_bytes, sync);
        const std::size_t data_at = out.size();
        out.resize(data_at + data_gcr_bytes);
        encode_block(block, out.data() + data_at);
        out.insert(out.end(), static_cast<std::size_t>(zone.gap), gap_byte);
    }
    // The sectors must fit the zone's length, or this would cut them off. In zone 3 each takes 362
    // bytes, 21 make 7602, and 90 gap bytes follow.
    out.resize(static_cast<std::size_t>(zone.track_bytes), gap_byte);
    return result;
}

std::vector<DecodedSector> decode_track(const GcrTrack &track, int track_number, int sectors, DiskId id) {
    std::vector<DecodedSector> result(static_cast<std::size_t>(std::max(sectors, 0)));
    if (track.bytes.empty()) {
        for (auto &s : result) s.code = error_no_sync;
        return result;
    }
    const BitStream stream(track.bytes);
    const std::vector<std::size_t> starts = block_starts(stream);
    if (starts.empty()) {
        for (auto &s : result) s.code = error_no_sync;
        return result;
    }

    std::vector<Header> headers;
    for (std::size_t start : starts) {
        std::uint8_t gcr[header_gcr_bytes], bytes[8];
        stream.bytes_at(start, gcr, sizeof gcr);
        // One invalid code anywhere in the ten bytes drops the header, so its sector ends as 20
        // rather than 27.
        if (!decode_block(gcr, sizeof gcr, bytes) || bytes[0] != header_id) continue;
        headers.push_back({start, bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    }

    // The data block of a header: the nearest block start after the
    // header's end, within the search window.
    auto data_after = [&](std::size_t header_start) -> std::optional<std::size_t> {
        const std::size_t size = stream.size();
        const std::size_t header_end = (header_start + header_gcr_bytes * 8) % size;
        std::optional<std::size_t> best;
        std::size_t best_distance = size;
        for (std::size_t start : starts) {
            // Adding size first keeps the unsigned difference from going below zero. With size
            // 8000, header end 7950 and start 62 it is 112 bits: the 9 gap and 5 sync bytes of the
            // normal layout.
            const std::size_t distance = (start + size - header_end) % size;
            // If the data sync is missing, the next sector's header can be the nearest block
            // within the window; its first byte is not $07, which gives 22.
            if (distance <= data_search_bits && distance < best_distance) {
                best = start;
                best_distance = distance;
            }
        }
        return best;
    };
    auto good = [&](const Header &h) { return h.checksum_ok() && h.id1 == id.first && h.id2 == id.second; };

    for (int s = 0; s < sectors; ++s) {
        DecodedSector &out = result[static_cast<std::size_t>(s)];
        const Header *chosen = nullptr;
        for (const Header &h : headers) {
            if (h.sector != s || h.track != track_number) continue;
            // The first match stays chosen until a good one replaces it, so without a good one the
            // first header's fault is reported.
            if (!chosen || good(h)) chosen = &h;
            if (good(h)) break;
        }
        if (!chosen) continue; // 20
        out.header_found = true;
        out.header_id = {chosen->id1, chosen->id2};
        if (!chosen->checksum_ok()) out.code = error_header_checksum;
        else if (chosen->id1 != id.first || chosen->id2 != id.second) out.code = error_id_mismatch;
        else out.code = error_ok;

        const auto data_start = data_after(chosen->start);
        if (!data_start) {
            // A header fault found above takes precedence over the missing block.
            if (out.code == error_ok) out.code = error_no_data;
            continue;
        }
        std::uint8_t gcr[data_gcr_bytes], block[260];
        stream.bytes_at(*data_start, gcr, sizeof gcr);
        const bool valid = decode_block(gcr, sizeof gcr, block);
        out.data_found = true;
        std::copy(block + 1, block + 1 + sector_bytes, out.data.begin());
        // The data is already copied; with a bad header its code stands and the block's own checks
        // are skipped.
        if (out.code != error_ok) continue;
        std::uint8_t checksum = 0;
        for (int i = 0; i < sector_bytes; ++i) checksum ^= block[1 + i];
        // The first byte is tested before the codes, so a block of another kind gives 22 even when
        // it does not decode.
        if (block[0] != data_id) out.code = error_no_data;
        else if (!valid) out.code = error_decoding;
        else if (checksum != block[257]) out.code = error_data_checksum;
    }
    return result;
}

} // namespace vestrik::media

/*
 * Looks for signs that a disk uses tracks past the end of its image, from two independent sources.
 * One is the extra block map in the header block, accepted only when its five entries are
 * consistent; the other is a walk over the directory and each listed file's chain of block links.
 * Both only read the bytes they are given, and damaged data ends a walk instead of raising a
 * failure.
 */
#include "disk_tracks.h"

#include "petscii_text.h"

#include <array>
#include <bit>
#include <vector>

namespace vestrik::tool {
namespace {

constexpr int extended_first = 36;
constexpr int extended_last = 40;
constexpr int sectors_per_extended_track = 17;
constexpr int highest_track = 42;
constexpr int directory_track = 18;
constexpr std::size_t entry_size = 4;
constexpr std::size_t directory_entry_size = 32;

struct Layout {
    const char *name;
    std::size_t offset;
};
constexpr std::array layouts{Layout{"SpeedDOS", 0xc0}, Layout{"DolphinDOS", 0xac}};

// Blocks used on the five tracks, or -1 when an entry is not what a block
// map entry can be.
int used_in(std::span<const std::uint8_t> entries) {
    int used = 0;
    bool any = false;
    for (std::size_t at = 0; at < entries.size(); at += entry_size) {
        const int free = entries[at];
        const int bits = std::popcount(entries[at + 1]) + std::popcount(entries[at + 2]) + std::popcount(entries[at + 3]);
        // Sectors 0 to 16 fill two bytes and bit 0 of the third, so a higher bit there rules the
        // entry out. An empty track reads 11 FF FF 01: 17 free, 17 bits set, 0 used.
        if (free > sectors_per_extended_track || free != bits || (entries[at + 3] & 0xfe) != 0)
            return -1;
        any = any || entries[at] != 0 || entries[at + 1] != 0 || entries[at + 2] != 0 || entries[at + 3] != 0;
        used += sectors_per_extended_track - free;
    }
    // All zeros would pass as five full tracks (85 blocks), so at least one nonzero byte is
    // required; a single zeroed entry among others does count as 17 used.
    return any ? used : -1;
}

// The block of track/sector in the image; empty when the image has no such
// sector.
std::span<const std::uint8_t> block_at(std::span<const std::uint8_t> image, const geometry::Geometry &geometry,
                                       int track, int sector) {
    if (!geometry.valid(track, sector))
        return {};
    const auto at = static_cast<std::size_t>(geometry.index(track, sector)) * geometry::sector_size;
    // An image shorter than its geometry gives an empty block here instead of a read past its end.
    if (at + geometry::sector_size > image.size())
        return {};
    return image.subspan(at, geometry::sector_size);
}

} // namespace

std::optional<ExtendedBam> extended_bam(std::span<const std::uint8_t> header_block) {
    // 20 bytes: the DolphinDOS entries end at $C0, just where the SpeedDOS ones begin, so the two
    // areas do not overlap. When both look valid, SpeedDOS wins by its place in the table.
    constexpr std::size_t span = (extended_last - extended_first + 1) * entry_size;
    for (const Layout &layout : layouts) {
        if (header_block.size() < layout.offset + span)
            continue;
        const int used = used_in(header_block.subspan(layout.offset, span));
        if (used >= 0)
            return ExtendedBam{layout.name, used};
    }
    return std::nullopt;
}

std::optional<FileBeyond> file_beyond(std::span<const std::uint8_t> image, const geometry::Geometry &geometry) {
    const auto total = static_cast<std::size_t>(geometry.total_sectors());
    std::vector<bool> seen_directory(total, false);
    int track = directory_track;
    int sector = 1;
    while (true) {
        const auto block = block_at(image, geometry, track, sector);
        // The empty test must come first: only a block that exists has an index that fits
        // seen_directory. A repeated block means the directory loops.
        if (block.empty() || seen_directory[static_cast<std::size_t>(geometry.index(track, sector))])
            return std::nullopt;
        seen_directory[static_cast<std::size_t>(geometry.index(track, sector))] = true;
        for (std::size_t at = 0; at < geometry::sector_size; at += directory_entry_size) {
            const auto entry = block.subspan(at, directory_entry_size);
            if ((entry[2] & 0x07) == 0 && (entry[2] & 0x80) == 0)
                continue; // a free slot (or a scratched file)
            // Fresh for each file, so that blocks shared by two files do not cut the second walk
            // short.
            std::vector<bool> seen(total, false);
            int file_track = entry[3];
            int file_sector = entry[4];
            while (file_track != 0) {
                // Tested before block_at, which would return nothing for such a track and make the
                // link look like a broken chain. In a 35-track image, a link to 36 is reported,
                // while one to 43 just ends this file's walk.
                if (file_track > geometry.tracks && file_track <= highest_track) {
                    std::string name;
                    // The name takes up to 16 bytes and ends early at the $A0 padding.
                    for (std::size_t i = 5; i < 21 && entry[i] != 0xa0; ++i)
                        name += static_cast<char>(entry[i]);
                    return FileBeyond{shown_text(name, terminal_charset()), file_track};
                }
                const auto data = block_at(image, geometry, file_track, file_sector);
                if (data.empty() || seen[static_cast<std::size_t>(geometry.index(file_track, file_sector))])
                    break;
                seen[static_cast<std::size_t>(geometry.index(file_track, file_sector))] = true;
                // The first two bytes of a block link to the next; track 0 marks the last block
                // and ends the loop, whatever the second byte holds.
                file_track = data[0];
                file_sector = data[1];
            }
        }
        track = block[0];
        sector = block[1];
        if (track == 0)
            return std::nullopt;
    }
}

} // namespace vestrik::tool

// How many tracks a 1541 disk really has. Most have 35; some DOS variants
// format and use 40 (a few drives step to 42). A drive with a stock DOS
// refuses a track beyond 35 (66), so what the disk itself says decides
// whether a 35-track copy of it is whole: the block map entries that
// SpeedDOS and DolphinDOS keep for tracks 36 to 40 in 18/0, and the links
// of the files' blocks.
#pragma once

#include "media/geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vestrik::tool {

// The block map entries of tracks 36 to 40 that a 40-track DOS keeps in the
// header block 18/0, 4 bytes each (free count, then a bit per sector):
// SpeedDOS at $C0, DolphinDOS at $AC.
struct ExtendedBam {
    const char *layout; // "SpeedDOS" or "DolphinDOS"
    int blocks_used;    // on tracks 36 to 40
};

// The extension that 18/0 holds: every entry consistent (a free count that
// matches its bits, within 17 sectors), not all zero (which is also what a
// disk without one holds). nullopt when neither layout is there.
std::optional<ExtendedBam> extended_bam(std::span<const std::uint8_t> header_block);

// A file of a 1541 disk whose blocks go on beyond the image's last track.
struct FileBeyond {
    std::string name; // as typed to reach it
    int track;        // the first track beyond the image a block links to
};

// Follows the directory (from 18/1) and every file's chain of blocks in the
// image; the first file that links to a track beyond the geometry's last
// (up to 42). Broken chains and loops end the walk of that file.
std::optional<FileBeyond> file_beyond(std::span<const std::uint8_t> image, const geometry::Geometry &geometry);

} // namespace vestrik::tool

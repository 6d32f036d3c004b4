// What each drive family's DOS keeps where on its disks: the header with
// name, id and DOS type, the block availability map (BAM), the directory,
// the blocks a fresh disk has in use, and the parameters of block
// allocation. One row per image kind; the code that reads and changes a
// disk works from the row and knows no format by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "media/geometry.h"

namespace vestrik::media {

struct Location {
    int track = 0;
    int sector = 0;
    bool operator==(const Location &) const = default;
};

// The BAM entries of the tracks first_track..last_track: a free count and
// a bitmap per track, each at its own place, so that formats which keep
// them apart (the 1571's second side) fit the same description.
struct BamRange {
    int first_track;
    int last_track;
    Location count_block;
    int count_offset;  // of first_track
    int count_stride;
    Location bitmap_block;
    int bitmap_offset; // of first_track
    int bitmap_stride;
};

// Bytes a fresh disk carries in a block besides the map and the names:
// chain links, version bytes, the headers of separate BAM blocks.
struct Stamp {
    Location block;
    int offset;
    std::array<uint8_t, 6> bytes;
    int length;
};

struct DiskFormat {
    geometry::Kind kind;
    // Header: disk name at name_offset, then $A0 $A0, the id (2 bytes), $A0
    // and the DOS type, followed by trailing_padding bytes of $A0.
    Location header;
    int name_offset;
    uint8_t version;             // header byte 2; writes are refused unless it is this or 0
    std::string_view dos_type;
    int trailing_padding;
    // Other places that hold a copy of the disk id.
    std::span<const Location> id_copies;
    int id_copy_offset;

    // Allocation: files search outward from the directory track, the
    // directory grows on it with directory_interleave.
    int directory_track;
    Location first_directory;
    int directory_interleave;
    // A track that a file running on to another track passes over (0: none).
    int skipped_track;

    std::span<const BamRange> bam;
    // In use on a fresh disk: these blocks and every sector of reserved_track.
    std::span<const Location> system_blocks;
    int reserved_track;
    std::span<const Stamp> stamps;
};

// The row for a kind of image.
const DiskFormat &format_of(geometry::Kind kind);

// A 1581 partition entered as a sub-directory: the root's layout with its
// system track moved to the partition's first track, and block allocation
// bounded to the partition's tracks.
class PartitionFormat {
public:
    PartitionFormat(const DiskFormat &root, int first_track, int last_track);
    PartitionFormat(const PartitionFormat &) = delete;
    PartitionFormat &operator=(const PartitionFormat &) = delete;

    const DiskFormat &format() const { return format_; }
    int first_track() const { return first_track_; }
    int last_track() const { return last_track_; }

private:
    static constexpr std::size_t most = 8;
    int first_track_;
    int last_track_;
    std::array<Location, most> id_copies_{};
    std::array<BamRange, most> bam_{};
    std::array<Location, most> system_blocks_{};
    std::array<Stamp, most> stamps_{};
    DiskFormat format_;
};

} // namespace vestrik::media

/*
 * One constant row per image kind gathers the tables above it by span, so the rows own nothing and
 * stay valid for the whole run. format_of finds a row by its kind. PartitionFormat copies such a
 * row and redirects whatever lies on the directory track to the partition's first track, keeping
 * the rewritten tables in its own arrays. Code that works from a DiskFormat therefore treats a
 * root and a partition alike.
 */
#include "media/disk_format.h"

#include <algorithm>

namespace vestrik::media {

namespace {

using geometry::Kind;

constexpr uint8_t no_link = 0xFF;

// 1541: everything in 18/0; tracks 36-40 of 40-track disks where the DOS
// extensions for them keep their entries.
constexpr std::array bam_1541{
    BamRange{1, 35, {18, 0}, 0x04, 4, {18, 0}, 0x05, 4},
    BamRange{36, 40, {18, 0}, 0xC0, 4, {18, 0}, 0xC1, 4},
};
constexpr std::array system_1541{Location{18, 0}, Location{18, 1}};
constexpr std::array stamps_1541{Stamp{{18, 0}, 0, {18, 1, 'A', 0x00}, 4}};

// 1571: side 1 keeps its counts at the end of 18/0 and its bitmaps in 53/0,
// a block nothing links to. The 1571 takes the whole of track 53 out of use.
constexpr std::array bam_1571{
    BamRange{1, 35, {18, 0}, 0x04, 4, {18, 0}, 0x05, 4},
    BamRange{36, 70, {18, 0}, 0xDD, 1, {53, 0}, 0x00, 3},
};
constexpr std::array stamps_1571{Stamp{{18, 0}, 0, {18, 1, 'A', 0x80}, 4}};

// 1581: header 40/0, the BAM in 40/1 and 40/2 (40 tracks each), the
// directory from 40/3.
constexpr std::array bam_1581{
    BamRange{1, 40, {40, 1}, 0x10, 6, {40, 1}, 0x11, 6},
    BamRange{41, 80, {40, 2}, 0x10, 6, {40, 2}, 0x11, 6},
};
constexpr std::array system_1581{Location{40, 0}, Location{40, 1}, Location{40, 2}, Location{40, 3}};
constexpr std::array ids_1581{Location{40, 1}, Location{40, 2}};
// The stamps leave out bytes 4 and 5 of both BAM blocks, because the copies of the disk id go
// there (ids_1581 with offset 0x04 in the row).
constexpr std::array stamps_1581{
    Stamp{{40, 0}, 0, {40, 3, 'D', 0x00}, 4},
    Stamp{{40, 1}, 0, {40, 2, 'D', 0xBB}, 4},
    Stamp{{40, 1}, 6, {0xC0, 0x00}, 2},
    Stamp{{40, 2}, 0, {0, no_link, 'D', 0xBB}, 4},
    Stamp{{40, 2}, 6, {0xC0, 0x00}, 2},
};

// 8050 and 8250: header 39/0, a chain of BAM blocks on track 38 of 50
// tracks each (byte 4 the first track, byte 5 the last + 1), then the
// directory from 39/1.
constexpr std::array bam_8050{
    BamRange{1, 50, {38, 0}, 0x06, 5, {38, 0}, 0x07, 5},
    BamRange{51, 77, {38, 3}, 0x06, 5, {38, 3}, 0x07, 5},
};
constexpr std::array system_8050{Location{39, 0}, Location{39, 1}, Location{38, 0}, Location{38, 3}};
constexpr std::array stamps_8050{
    Stamp{{39, 0}, 0, {38, 0, 'C', 0x00}, 4},
    Stamp{{38, 0}, 0, {38, 3, 'C', 0x00, 1, 51}, 6},
    Stamp{{38, 3}, 0, {39, 1, 'C', 0x00, 51, 78}, 6},
};
// Track 120 falls in the third range: its count is at 0x06 + 5 * 19 = 0x65 of 38/6 and its bitmap
// starts one byte later.
constexpr std::array bam_8250{
    BamRange{1, 50, {38, 0}, 0x06, 5, {38, 0}, 0x07, 5},
    BamRange{51, 100, {38, 3}, 0x06, 5, {38, 3}, 0x07, 5},
    BamRange{101, 150, {38, 6}, 0x06, 5, {38, 6}, 0x07, 5},
    BamRange{151, 154, {38, 9}, 0x06, 5, {38, 9}, 0x07, 5},
};
constexpr std::array system_8250{Location{39, 0}, Location{39, 1}, Location{38, 0},
                                 Location{38, 3}, Location{38, 6}, Location{38, 9}};
constexpr std::array stamps_8250{
    Stamp{{39, 0}, 0, {38, 0, 'C', 0x00}, 4},
    Stamp{{38, 0}, 0, {38, 3, 'C', 0x00, 1, 51}, 6},
    Stamp{{38, 3}, 0, {38, 6, 'C', 0x00, 51, 101}, 6},
    Stamp{{38, 6}, 0, {38, 9, 'C', 0x00, 101, 151}, 6},
    Stamp{{38, 9}, 0, {39, 1, 'C', 0x00, 151, 155}, 6},
};

constexpr std::span<const Location> none{};

// Values are positional and must follow the member order of DiskFormat. The first row also serves
// as the fallback of format_of.
constexpr std::array formats{
    DiskFormat{Kind::d64, {18, 0}, 0x90, 'A', "2A", 4, none, 0,
               18, {18, 1}, 3, 0, bam_1541, system_1541, 0, stamps_1541},
    DiskFormat{Kind::d71, {18, 0}, 0x90, 'A', "2A", 4, none, 0,
               18, {18, 1}, 3, 53, bam_1571, system_1541, 53, stamps_1571},
    DiskFormat{Kind::d81, {40, 0}, 0x04, 'D', "3D", 2, ids_1581, 0x04,
               40, {40, 3}, 1, 0, bam_1581, system_1581, 0, stamps_1581},
    DiskFormat{Kind::d80, {39, 0}, 0x06, 'C', "2C", 4, none, 0,
               39, {39, 1}, 3, 0, bam_8050, system_8050, 0, stamps_8050},
    DiskFormat{Kind::d82, {39, 0}, 0x06, 'C', "2C", 4, none, 0,
               39, {39, 1}, 3, 0, bam_8250, system_8250, 0, stamps_8250},
};

} // namespace

namespace {

// The returned span borrows the array passed as to, which must outlive it. Entries past N are
// dropped without notice; the longest table here has 6 and the arrays hold 8.
template <typename T, std::size_t N, typename Move>
std::span<const T> moved(std::span<const T> from, std::array<T, N> &to, Move move) {
    const std::size_t count = std::min(from.size(), N);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = move(from[i]);
    return std::span<const T>(to.data(), count);
}

} // namespace

// format_ starts as a plain copy whose spans still lead to the root's tables; the body points them
// at this object's arrays. That is why the class cannot be copied: a copy's spans would lead into
// the original.
PartitionFormat::PartitionFormat(const DiskFormat &root, int first_track, int last_track)
    : first_track_(first_track), last_track_(last_track), format_(root) {
    const auto move = [&](Location where) {
        // With the directory track at 40 and a partition from track 10, 40/3 becomes 10/3.
        return where.track == root.directory_track ? Location{first_track, where.sector} : where;
    };
    format_.header = move(root.header);
    format_.first_directory = move(root.first_directory);
    format_.directory_track = first_track;
    format_.id_copies = moved(root.id_copies, id_copies_, move);
    format_.system_blocks = moved(root.system_blocks, system_blocks_, move);
    // Only the blocks move; track ranges and offsets stay. In a partition from track 10, the
    // bitmap of track 50 is in 10/2 at 0x11 + 6 * 9 = 0x47.
    format_.bam = moved(root.bam, bam_, [&](BamRange range) {
        range.count_block = move(range.count_block);
        range.bitmap_block = move(range.bitmap_block);
        return range;
    });
    format_.stamps = moved(root.stamps, stamps_, [&](Stamp stamp) {
        stamp.block = move(stamp.block);
        // Chain links to the system track lead to the partition's.
        if (stamp.offset == 0 && stamp.bytes[0] == root.directory_track)
            stamp.bytes[0] = static_cast<uint8_t>(first_track);
        return stamp;
    });
}

// The reference is to static storage, so callers may keep its address.
const DiskFormat &format_of(geometry::Kind kind) {
    for (const DiskFormat &format : formats)
        if (format.kind == kind)
            return format;
    return formats.front();
}

} // namespace vestrik::media

/*
 * Sectors lie one after another in a single vector, followed by the error bytes if there are any,
 * and each access computes its place from the running sector index. Where the header, BAM and
 * directory are comes from format_, so entering a partition redirects the other methods just by
 * exchanging that pointer. In the BAM a set bit means free, and the bitmap is the authority:
 * counts are derived from it after each change. The block searches only propose a location; it
 * stays free until allocate is called for it.
 */
#include "media/disk_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vestrik::media {

namespace {

// How often a file search may wrap around the disk before it gives up, as
// the DOS does.
constexpr int allocation_passes = 3;

// Zero could not serve as the mark, since it is a possible offset.
constexpr std::size_t no_bitmap = static_cast<std::size_t>(-1);

} // namespace

// Only the address of the geometry is kept, so it must outlive the image and its copies.
DiskImage::DiskImage(std::vector<uint8_t> bytes, const geometry::Geometry &geometry, bool error_bytes)
    : bytes_(std::move(bytes)), touched_(static_cast<std::size_t>(geometry.total_sectors()) + 1), geometry_(&geometry),
      format_(&format_of(geometry.kind)), error_bytes_(error_bytes) {}

// The size alone decides the layout and whether error bytes follow the sectors; the contents are
// not examined. No sector starts out touched.
std::optional<DiskImage> DiskImage::from_bytes(std::vector<uint8_t> bytes) {
    const auto layout = geometry::layout_for_size(bytes.size());
    if (!layout)
        return std::nullopt;
    return DiskImage(std::move(bytes), *layout->geometry, layout->error_info);
}

DiskImage DiskImage::blank(const geometry::Geometry &geometry, bool error_bytes) {
    const bool with_errors = error_bytes && geometry.error_info;
    DiskImage image(std::vector<uint8_t>(geometry.image_size(with_errors)), geometry, with_errors);
    image.touched_.assign(image.touched_.size(), true);
    return image;
}

// On a non-const image this overload is chosen even for a mere read and sets the mark; read
// through a const reference to avoid that.
uint8_t *DiskImage::sector(Location where) {
    touched_[static_cast<std::size_t>(index(where))] = true;
    return bytes_.data() + static_cast<std::size_t>(index(where)) * sector_size;
}

void DiskImage::clear_touched() { touched_.assign(touched_.size(), false); }

const uint8_t *DiskImage::sector(Location where) const {
    return bytes_.data() + static_cast<std::size_t>(index(where)) * sector_size;
}

int DiskImage::read_error(Location where) const {
    if (!error_bytes_ || !valid(where))
        return 0;
    // The error bytes follow the last sector, one per sector in index order: with 683 sectors they
    // start at 683 * 256 = 174848.
    const std::size_t at =
        static_cast<std::size_t>(total_sectors()) * sector_size + static_cast<std::size_t>(index(where));
    const int error = geometry::status_for_error_byte(bytes_[at]);
    // Only the errors a read can meet are reported: write errors (25, 26,
    // 28) and a drive that is not ready (74) concern other operations.
    if (error < 20 || error > 29 || error == 25 || error == 26 || error == 28)
        return 0;
    return error;
}

void DiskImage::clear_error_bytes() {
    if (!error_bytes_)
        return;
    touch_errors();
    const std::size_t at = static_cast<std::size_t>(total_sectors()) * sector_size;
    std::memset(bytes_.data() + at, 1, bytes_.size() - at);
}

void DiskImage::clear_error(Location where) {
    if (!error_bytes_ || !valid(where))
        return;
    uint8_t &code = bytes_[static_cast<std::size_t>(total_sectors()) * sector_size + static_cast<std::size_t>(index(where))];
    // Marked only on a real change, so that writing to a sector without an error does not cause
    // the error bytes to be written back.
    if (code != 1) {
        touch_errors();
        code = 1;
    }
}

// Starts from the root's row, not from format_, so going from one partition straight to another
// works. Copies of the image share the PartitionFormat, which keeps their format_ pointers valid.
void DiskImage::enter_partition(int first_track, int last_track) {
    const DiskFormat &root = format_of(kind());
    partition_ = std::make_shared<const PartitionFormat>(root, first_track, last_track);
    format_ = &partition_->format();
}

void DiskImage::leave_partition() {
    partition_.reset();
    // Until this assignment format_ may point into the partition just given up.
    format_ = &format_of(kind());
}

bool DiskImage::version_accepted() const {
    const uint8_t version = header()[2];
    return version == format_->version || version == 0;
}

const BamRange *DiskImage::range_of(int track) const {
    // The table can describe more tracks than the image has: a 35-track d64 must not get the
    // entries for 36-40. Tracks that no range covers have no BAM entry and yield nullptr as well.
    if (track < 1 || track > tracks())
        return nullptr;
    for (const BamRange &range : format_->bam)
        if (track >= range.first_track && track <= range.last_track)
            return &range;
    return nullptr;
}

uint8_t *DiskImage::count_byte(int track) {
    const BamRange *range = range_of(track);
    return range ? sector(range->count_block) + range->count_offset + range->count_stride * (track - range->first_track)
                 : nullptr;
}

// An offset rather than a pointer, so that the const bitmap() can read the map without marking its
// block touched.
std::size_t DiskImage::bitmap_offset(int track) const {
    const BamRange *range = range_of(track);
    if (!range)
        return no_bitmap;
    return static_cast<std::size_t>(index(range->bitmap_block)) * sector_size +
           static_cast<std::size_t>(range->bitmap_offset + range->bitmap_stride * (track - range->first_track));
}

uint8_t *DiskImage::bitmap(int track) {
    const BamRange *range = range_of(track);
    return range ? sector(range->bitmap_block) + range->bitmap_offset + range->bitmap_stride * (track - range->first_track)
                 : nullptr;
}

const uint8_t *DiskImage::bitmap(int track) const {
    const std::size_t at = bitmap_offset(track);
    return at == no_bitmap ? nullptr : bytes_.data() + at;
}

bool DiskImage::is_free(Location where) const {
    if (!valid(where))
        return false;
    const uint8_t *bits = bitmap(where.track);
    // Sector 0 is the lowest bit of the first byte; sector 10 is bit 2 of the second. A track
    // without a bitmap has no free sectors.
    return bits && ((bits[where.sector / 8] >> (where.sector % 8)) & 1);
}

void DiskImage::recount(int track) {
    if (uint8_t *count = count_byte(track))
        *count = static_cast<uint8_t>(free_on_track(track));
}

void DiskImage::allocate(Location where) {
    // Also covers invalid locations and tracks without a bitmap, so the pointer below cannot be
    // null.
    if (!is_free(where))
        return;
    bitmap(where.track)[where.sector / 8] &= static_cast<uint8_t>(~(1u << (where.sector % 8)));
    recount(where.track);
}

void DiskImage::release(Location where) {
    // The bitmap is tested separately because is_free is false for a track without one, too.
    if (!valid(where) || is_free(where) || !bitmap(where.track))
        return;
    bitmap(where.track)[where.sector / 8] |= static_cast<uint8_t>(1u << (where.sector % 8));
    recount(where.track);
}

void DiskImage::set_track_free(int track, bool free) {
    uint8_t *bits = bitmap(track);
    if (!bits)
        return;
    const int sectors = sectors_in(track);
    // Bits beyond the last sector stay 0: a free track of 21 sectors becomes FF FF 1F.
    std::memset(bits, 0, static_cast<std::size_t>((sectors + 7) / 8));
    if (free)
        for (int s = 0; s < sectors; ++s)
            bits[s / 8] |= static_cast<uint8_t>(1u << (s % 8));
    recount(track);
}

int DiskImage::free_on_track(int track) const {
    // Counted from the bitmap rather than trusted from the count byte, so a
    // damaged BAM cannot promise blocks that the allocator then cannot find.
    const uint8_t *bits = bitmap(track);
    if (!bits)
        return 0;
    const int sectors = sectors_in(track);
    int free = 0;
    for (int byte = 0; byte < (sectors + 7) / 8; ++byte) {
        // The mask ignores stray bits beyond the last sector. With 19 sectors the third byte has 3
        // used bits and is masked with 0x07.
        const int used_bits = std::min(8, sectors - 8 * byte);
        free += std::popcount(static_cast<unsigned>(bits[byte] & ((1u << used_bits) - 1)));
    }
    return free;
}

int DiskImage::blocks_free() const {
    int free = 0;
    for (int t = low_track(); t <= high_track(); ++t)
        if (t != format_->directory_track)
            free += free_on_track(t);
    return free;
}

void DiskImage::fresh_map() {
    // All tracks of the image are visited, even in a partition, to mark those outside it as used.
    // The system blocks must come afterwards, because this loop overwrites their bits.
    for (int track = 1; track <= tracks(); ++track)
        set_track_free(track, track != format_->reserved_track && track >= low_track() && track <= high_track());
    for (const Location &block : format_->system_blocks)
        allocate(block);
}

// Tries first up to the end of the track, then wraps to the sectors below it. A first at or beyond
// the end simply searches from sector 0.
std::optional<Location> DiskImage::free_from(int track, int first) const {
    const int count = sectors_in(track);
    for (int s = std::max(first, 0); s < count; ++s)
        if (is_free({track, s}))
            return Location{track, s};
    for (int s = 0; s < std::min(first, count); ++s)
        if (is_free({track, s}))
            return Location{track, s};
    return std::nullopt;
}

// Passing the end costs one sector: on a track of 21, sector 17 with interleave 10 gives 27, then
// 6, then 5. Landing exactly on 21 is not reduced; free_from then starts at 0.
std::optional<Location> DiskImage::after_interleave(int track, int sector, int interleave) const {
    const int count = sectors_in(track);
    int next = sector + interleave;
    if (next > count) {
        next -= count;
        if (next != 0)
            --next;
    }
    return free_from(track, next);
}

std::optional<Location> DiskImage::next_file_block(std::optional<Location> previous, int interleave) const {
    const int directory = format_->directory_track;
    if (!previous || !valid(*previous)) {
        // The first block: tracks by distance from the directory track, the
        // inner one first, so that head movement stays short.
        for (int distance = 1; distance < tracks(); ++distance)
            for (int track : {directory - distance, directory + distance})
                if (track >= low_track() && track <= high_track() && free_on_track(track) > 0)
                    return free_from(track, 0);
        return std::nullopt;
    }
    // The search moves away from the directory on the side of the previous block, then turns to
    // the track next to the directory on the other side. From track 25 of 35 it covers 25-35, 17-1
    // and 19-35, and the third turn ends it. The second turn is what reaches 19-24. The sector is
    // carried over to the next track, so the interleave continues, and is reset at a turn.
    int track = previous->track;
    int sector = previous->sector;
    int passes = 0;
    while (true) {
        // In a partition the directory is on the first track, so directory - 1 is out of range and
        // the next step turns back up.
        const bool usable = track >= low_track() && track <= high_track() &&
                            (track == previous->track || track != format_->skipped_track);
        if (usable && free_on_track(track) > 0)
            return after_interleave(track, sector, interleave);
        // Reached only if the previous block was itself on the directory track; such a file does
        // not spread to other tracks.
        if (track == directory)
            return std::nullopt;
        if (track > directory) {
            if (++track > high_track()) {
                track = directory - 1;
                sector = 0;
                if (++passes >= allocation_passes)
                    return std::nullopt;
            }
        } else if (--track < low_track()) {
            track = directory + 1;
            sector = 0;
            if (++passes >= allocation_passes)
                return std::nullopt;
        }
    }
}

std::optional<Location> DiskImage::next_directory_block(Location previous) const {
    const int directory = format_->directory_track;
    if (free_on_track(directory) == 0)
        return std::nullopt;
    // Only the sector of previous counts: after 18/1 on a 1541 the search starts at 18/4.
    return after_interleave(directory, previous.sector, format_->directory_interleave);
}

} // namespace vestrik::media

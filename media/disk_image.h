// A disk image held in memory: its geometry and format, sector access, the
// error-info bytes, the block availability map (BAM) and block allocation
// as the drive's DOS does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/disk_format.h"
#include "media/geometry.h"

namespace vestrik::media {

inline constexpr int sector_size = geometry::sector_size;
inline constexpr int data_per_block = 254;

class DiskImage {
public:
    // Any layout that geometry::layout_for_size knows; nullopt for other sizes.
    static std::optional<DiskImage> from_bytes(std::vector<uint8_t> bytes);
    // A blank (all zero) image of the geometry; format it before use. Every
    // sector of it counts as touched: none of it is in any file yet.
    static DiskImage blank(const geometry::Geometry &geometry, bool error_bytes);

    const geometry::Geometry &geometry() const { return *geometry_; }
    const DiskFormat &format() const { return *format_; }
    geometry::Kind kind() const { return geometry_->kind; }
    int tracks() const { return geometry_->tracks; }
    int sectors_in(int track) const { return geometry_->sectors_in(track); }
    bool has_error_bytes() const { return error_bytes_; }
    int total_sectors() const { return geometry_->total_sectors(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    bool valid(int track, int sector) const { return geometry_->valid(track, sector); }
    bool valid(Location where) const { return valid(where.track, where.sector); }
    // The 256 bytes of a sector; the caller checks valid() first. The
    // writable form marks the sector touched.
    uint8_t *sector(Location where);
    const uint8_t *sector(Location where) const;

    // What may have changed since the marks were cleared, so that only that
    // is written back: touched(index) for each sector handed out writable
    // (it may hold what it held before), errors_touched() for the
    // error-info bytes. Copies keep the marks.
    bool touched(int index) const { return touched_[static_cast<std::size_t>(index)]; }
    bool errors_touched() const { return touched_.back(); }
    void clear_touched();
    // A running number 0..total_sectors()-1, for visited sets.
    int index(Location where) const { return geometry_->index(where.track, where.sector); }
    // The drive status a read of the sector meets by its error-info byte:
    // one of the read errors 20-29, 0 when none.
    int read_error(Location where) const;
    void clear_error_bytes();
    // A sector written anew reads back without error.
    void clear_error(Location where);

    // 1581 partitions: entering one makes it the disk that every other call
    // works on (header, BAM and directory on its first track, blocks taken
    // between its first and last track); leaving goes back to the root.
    void enter_partition(int first_track, int last_track);
    void leave_partition();
    bool in_partition() const { return partition_ != nullptr; }
    // The tracks new blocks are taken from.
    int low_track() const { return partition_ ? partition_->first_track() : 1; }
    int high_track() const { return partition_ ? partition_->last_track() : tracks(); }

    // The header block (disk name, id, DOS type) and the version byte in it.
    uint8_t *header() { return sector(format_->header); }
    const uint8_t *header() const { return sector(format_->header); }
    // The DOS refuses to write a disk whose version byte it does not know.
    bool version_accepted() const;

    // BAM. The free count of a track is kept equal to its bitmap on every
    // change, so a count that was wrong heals once the track changes.
    bool is_free(Location where) const;
    void allocate(Location where);
    void release(Location where);
    void set_track_free(int track, bool free);
    int free_on_track(int track) const;
    // Free blocks outside the directory track (of the partition entered):
    // the "BLOCKS FREE." figure.
    int blocks_free() const;
    // Every track free (of a partition: its tracks, the others in use), then
    // the blocks a fresh disk of the format uses.
    void fresh_map();

    // The next free block of a file after previous, or the first one of a
    // new file when previous is empty, in the order the drive's DOS
    // allocates them with the given file interleave; nullopt when the disk
    // is full.
    std::optional<Location> next_file_block(std::optional<Location> previous, int interleave) const;
    // The next free directory sector after previous on the directory track.
    std::optional<Location> next_directory_block(Location previous) const;

private:
    DiskImage(std::vector<uint8_t> bytes, const geometry::Geometry &geometry, bool error_bytes);
    const BamRange *range_of(int track) const;
    uint8_t *count_byte(int track);
    // Where the bitmap of track lies in bytes_; SIZE_MAX for a track without one.
    std::size_t bitmap_offset(int track) const;
    uint8_t *bitmap(int track);
    const uint8_t *bitmap(int track) const;
    void touch_errors() { touched_.back() = true; }
    void recount(int track);
    // The first free sector on track at or above first, else at or above 0.
    std::optional<Location> free_from(int track, int first) const;
    std::optional<Location> after_interleave(int track, int sector, int interleave) const;

    std::vector<uint8_t> bytes_;
    // One mark per sector, the last for the error-info bytes.
    std::vector<bool> touched_;
    const geometry::Geometry *geometry_;
    const DiskFormat *format_;
    std::shared_ptr<const PartitionFormat> partition_;
    bool error_bytes_ = false;
};

} // namespace vestrik::media

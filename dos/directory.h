// The directory on the format's directory track, the file chains it points
// to, and the directory listing that "$" loads as a BASIC program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/status.h"
#include "media/disk_image.h"

namespace vestrik::dos {

// The media vocabulary the DOS speaks.
using media::data_per_block;
using media::DiskImage;
using media::Location;
using media::sector_size;

// type_cbm, a run of blocks reserved as a partition, exists on the 1581 only.
enum FileType : int { type_del = 0, type_seq = 1, type_prg = 2, type_usr = 3, type_rel = 4, type_cbm = 5 };

inline constexpr uint8_t closed_flag = 0x80;
inline constexpr uint8_t locked_flag = 0x40;
inline constexpr std::size_t name_length = 16;

struct Entry {
    Location sector;     // directory sector holding the entry
    int slot = 0;        // 0..7 within it
    uint8_t type_byte = 0;
    Location start;
    std::string name;    // without the 0xA0 padding
    Location side;       // first side sector of a relative file
    int blocks = 0;      // for a partition: its length

    int type() const { return type_byte & 0x07; }
    bool closed() const { return type_byte & closed_flag; }
    bool locked() const { return type_byte & locked_flag; }
};

// "*" matches the rest of a name, "?" any one character.
bool name_matches(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view name);

// Every entry in use (type byte nonzero), in directory order. A broken or
// looping directory chain stops the walk with an error; the entries found
// before it are kept.
Status read_directory(const DiskImage &image, std::vector<Entry> *entries);
// The first closed entry matching pattern (Which::any: the first in use,
// closed or not); file_not_found when none.
enum class Which { closed, any };
Status find_file(const DiskImage &image, std::string_view pattern, Entry *found, Which which = Which::closed);

// A run of blocks reserved as a 1581 partition rather than a file with a chain.
bool is_partition(const DiskImage &image, const Entry &entry);

// Every block a file owns: its data chain and, for a relative file, the
// chain of its side sectors (from the super side sector where the format
// has one); for a partition, its run of blocks. Stops at the first broken
// link, as follow_chain does.
Status file_blocks(const DiskImage &image, const Entry &entry, std::vector<Location> *blocks);

// Writes the entry into a free slot, growing the directory when it is full.
Status add_entry(DiskImage &image, Entry *entry);
// Rewrites type, start, name and size of the entry at its place; the other
// bytes (side sectors, record length) stay.
void store_entry(DiskImage &image, const Entry &entry);

// What a read of the block meets: the read error its error-info byte
// records, with the block's place, else ok.
inline Status read_status(const DiskImage &image, Location where) {
    const int error = image.read_error(where);
    return error ? Status{error, where.track, where.sector} : Status{};
}

// Follows a file chain, collecting its blocks and, when data is given, the
// bytes they carry. Bad links, loops and sectors marked as unreadable end
// it with the error; what was read before stays in the outputs.
Status follow_chain(const DiskImage &image, Location start, std::vector<Location> *blocks,
                    std::vector<uint8_t> *data);

// Writes data as a new chain of freshly allocated blocks, with the drive's
// file interleave as its DOS lays files out. disk_full (nothing allocated)
// when it does not fit.
Status write_chain(DiskImage &image, const std::vector<uint8_t> &data, int interleave, Location *start,
                   int *blocks);
void release_chain(DiskImage &image, const std::vector<Location> &blocks);

// The "$" file: a BASIC program listing the disk.
std::vector<uint8_t> directory_listing(const DiskImage &image, std::string_view pattern, Status *status);

// Disk name, id and DOS type as the header block holds them; an empty id
// keeps the one on the disk.
void write_header(DiskImage &image, std::string_view name, std::string_view id);

} // namespace vestrik::dos

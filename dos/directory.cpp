/*
 * Reads and changes the directory and the block chains of a DiskImage, working on its sectors in
 * memory. Lookups and insertions go through walk_directory, which hands each directory sector to a
 * visitor, while file data goes through follow_chain; both rely on a ChainGuard to end on a
 * damaged or circular link. An Entry carries the sector and slot it came from, and store_entry
 * writes back to that place, so an Entry must have been read or placed by add_entry first.
 * Functions that meet an error return its Status and leave what they had gathered in the outputs.
 */
#include "dos/directory.h"

#include <algorithm>
#include <cstring>

namespace vestrik::dos {

namespace {

// Eight entries of 32 bytes fill a sector. The sector's link to the next one lies in bytes 0 and 1
// of slot 0, so an entry's own fields start at byte 2 in every slot.
constexpr int entry_size = 32;
constexpr int entries_per_sector = 8;
constexpr int name_offset = 5;
constexpr uint8_t padding = 0xA0;
// Indexed by Entry::type(), which can be 0 to 7 while there are six names, so the type must be
// checked against max_type first.
constexpr const char *type_names[] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM"};

std::string unpadded(const uint8_t *bytes, std::size_t length) {
    std::size_t used = 0;
    while (used < length && bytes[used] != padding)
        ++used;
    return std::string(reinterpret_cast<const char *>(bytes), used);
}

void padded(uint8_t *out, std::string_view text, std::size_t length) {
    std::memset(out, padding, length);
    std::memcpy(out, text.data(), std::min(text.size(), length));
}

// The block count is stored low byte first: 0x2C, 0x01 reads as 300.
Entry entry_at(const DiskImage &image, Location sector, int slot) {
    const uint8_t *bytes = image.sector(sector) + slot * entry_size;
    Entry entry;
    entry.sector = sector;
    entry.slot = slot;
    entry.type_byte = bytes[2];
    entry.start = {bytes[3], bytes[4]};
    entry.name = unpadded(bytes + name_offset, name_length);
    entry.side = {bytes[21], bytes[22]};
    entry.blocks = bytes[30] | (bytes[31] << 8);
    return entry;
}

// Keeps a chain of sectors from leaving the disk or running in a circle.
class ChainGuard {
public:
    explicit ChainGuard(const DiskImage &image)
        : image_(image), seen_(static_cast<std::size_t>(image.total_sectors())) {}
    // ok when the chain may go on to here; else the error that ends it.
    Status enter(Location here, int loop_error) {
        // This test has to come before index(), whose result is used unchecked as a position in
        // seen_.
        if (!image_.valid(here))
            return {illegal_track_or_sector, here.track, here.sector};
        const auto index = static_cast<std::size_t>(image_.index(here));
        if (seen_[index])
            return {loop_error, here.track, here.sector};
        // Each sector can be entered once per guard, so a walk ends after at most total_sectors()
        // steps. A second chain needs a guard of its own.
        seen_[index] = true;
        return {};
    }

private:
    const DiskImage &image_;
    std::vector<bool> seen_;
};

// Walks the directory sectors, calling visit(sector) for each; stops early
// when visit returns false. Returns the error that ended a broken chain.
template <typename Visit>
Status walk_directory(const DiskImage &image, Visit &&visit) {
    ChainGuard guard(image);
    Location here = image.format().first_directory;
    while (true) {
        if (const Status entered = guard.enter(here, directory_error); entered.failed())
            return entered;
        // A visitor that stops the walk gets an ok status, the same as reaching the end, so it
        // must record for itself whether it found something.
        if (!visit(here))
            return {};
        const uint8_t *bytes = image.sector(here);
        if (bytes[0] == 0)
            return {};
        here = {bytes[0], bytes[1]};
    }
}

int max_type(const DiskImage &image) { return image.kind() == geometry::Kind::d81 ? type_cbm : type_rel; }

// A partition's blocks: a run from its start, sector by sector and on to
// the next track, with no links.
Status partition_blocks(const DiskImage &image, const Entry &entry, std::vector<Location> *blocks) {
    Location here = entry.start;
    for (int i = 0; i < entry.blocks; ++i) {
        if (!image.valid(here))
            return {illegal_track_or_sector, here.track, here.sector};
        blocks->push_back(here);
        // On a track of 40 sectors, a run of 3 blocks from sector 38 takes sectors 38 and 39 and
        // then sector 0 of the next track.
        if (++here.sector >= image.sectors_in(here.track))
            here = {here.track + 1, 0};
    }
    return {};
}

void append(std::vector<uint8_t> &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void basic_line(std::vector<uint8_t> &out, int number, const std::vector<uint8_t> &text) {
    // The drive puts a dummy link of 0x0101 in each line; BASIC relinks the
    // program after loading it.
    out.push_back(0x01);
    out.push_back(0x01);
    // The line number goes low byte first: 664 is 0x0298 and is written as 0x98, 0x02.
    out.push_back(static_cast<uint8_t>(number & 0xFF));
    out.push_back(static_cast<uint8_t>(number >> 8));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Unlike unpadded, this keeps the full length and only swaps padding for spaces, so the columns of
// the header line stay in place.
std::vector<uint8_t> shown(std::string_view name) {
    std::vector<uint8_t> out(name.begin(), name.end());
    for (auto &c : out)
        if (c == padding)
            c = ' ';
    return out;
}

// The name field of a listing line as the drive prints it: the 16 bytes
// between quotes, the closing quote taking the place of the first 0xA0, so
// that the bytes after it show behind the quote ("ABC",8,1 from the entry
// ABC<A0>,8,1). The column stays 18 wide whatever the name holds; the
// padding after the quote shows as spaces, as on the screen.
void append_quoted_name(std::vector<uint8_t> &line, const uint8_t *name) {
    line.push_back('"');
    const auto first_padding = std::find(name, name + name_length, padding);
    line.insert(line.end(), name, first_padding);
    line.push_back('"');
    // A 16-byte name already makes 18 characters with its quotes. A shorter one gets there below:
    // ABC gives 5 with its quotes, then 12 bytes after the first padding byte, then the final
    // space.
    if (first_padding == name + name_length)
        return;
    for (const uint8_t *rest = first_padding + 1; rest < name + name_length; ++rest)
        line.push_back(*rest == padding ? ' ' : *rest);
    line.push_back(' ');
}

} // namespace

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool name_matches(std::string_view pattern, std::string_view name) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The star is tested before the end of the name, so "AB*" matches "AB" too. Whatever
        // follows the star in the pattern is ignored: "A*B" matches "AC".
        if (pattern[i] == '*')
            return true;
        if (i >= name.size())
            return false;
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    }
    // Without a star the lengths must agree; a "?" stands for exactly one character, so "A?" does
    // not match "A".
    return pattern.size() == name.size();
}

Status read_directory(const DiskImage &image, std::vector<Entry> *entries) {
    return walk_directory(image, [&](Location sector) {
        for (int slot = 0; slot < entries_per_sector; ++slot) {
            Entry entry = entry_at(image, sector, slot);
            if (entry.type_byte != 0)
                entries->push_back(std::move(entry));
        }
        return true;
    });
}

Status find_file(const DiskImage &image, std::string_view pattern, Entry *found, Which which) {
    std::vector<Entry> entries;
    const Status walked = read_directory(image, &entries);
    for (const auto &entry : entries)
        if ((entry.closed() || which == Which::any) && name_matches(pattern, entry.name)) {
            *found = entry;
            return {};
        }
    // A match found before a break in the directory counts as success. The walk's error is
    // returned only when nothing matched, since the file might have been listed beyond the break.
    return walked.failed() ? walked : Status{file_not_found, 0, 0};
}

// entry.side is not written, so a change to it in the Entry does not reach the disk through here.
void store_entry(DiskImage &image, const Entry &entry) {
    uint8_t *bytes = image.sector(entry.sector) + entry.slot * entry_size;
    bytes[2] = entry.type_byte;
    bytes[3] = static_cast<uint8_t>(entry.start.track);
    bytes[4] = static_cast<uint8_t>(entry.start.sector);
    padded(bytes + name_offset, entry.name, name_length);
    bytes[30] = static_cast<uint8_t>(entry.blocks & 0xFF);
    bytes[31] = static_cast<uint8_t>(entry.blocks >> 8);
}

Status add_entry(DiskImage &image, Entry *entry) {
    bool placed = false;
    Location last = image.format().first_directory;
    const Status walked = walk_directory(image, [&](Location sector) {
        // Remembers the last sector visited, which is where a new directory sector has to be
        // linked when no slot is free.
        last = sector;
        for (int slot = 0; slot < entries_per_sector; ++slot)
            if (image.sector(sector)[slot * entry_size + 2] == 0) {
                entry->sector = sector;
                entry->slot = slot;
                placed = true;
                return false;
            }
        return true;
    });
    if (walked.failed())
        return walked;
    if (!placed) {
        const auto next = image.next_directory_block(last);
        if (!next)
            return {disk_full, 0, 0};
        image.allocate(*next);
        uint8_t *fresh = image.sector(*next);
        std::memset(fresh, 0, sector_size);
        // The zero left in byte 0 makes the fresh sector the end of the directory chain, which is
        // what stops walk_directory there.
        fresh[1] = 0xFF;
        uint8_t *previous = image.sector(last);
        previous[0] = static_cast<uint8_t>(next->track);
        previous[1] = static_cast<uint8_t>(next->sector);
        entry->sector = *next;
        entry->slot = 0;
    }
    // A fresh entry inherits nothing from the file that had the slot before.
    std::memset(image.sector(entry->sector) + entry->slot * entry_size + 2, 0, entry_size - 2);
    // The clearing above starts at byte 2 because in slot 0 the two bytes before it are the
    // sector's link; wiping them would cut off the rest of the directory.
    store_entry(image, *entry);
    return {};
}

Status follow_chain(const DiskImage &image, Location start, std::vector<Location> *blocks,
                    std::vector<uint8_t> *data) {
    ChainGuard guard(image);
    Location here = start;
    while (true) {
        if (const Status entered = guard.enter(here, illegal_track_or_sector); entered.failed())
            return entered;
        blocks->push_back(here);
        const uint8_t *bytes = image.sector(here);
        const bool last = bytes[0] == 0;
        // In the last block the link's sector byte is the index of the last
        // byte in use.
        const int end = last ? std::max<int>(bytes[1] + 1, 2) : sector_size;
        // A last block whose second byte is 47 yields bytes 2 to 47, 46 in all. The lower bound of
        // 2 on end keeps the range from running backwards when that byte is 0.
        if (data)
            data->insert(data->end(), bytes + 2, bytes + end);
        // Checked after the block and its bytes were added, so a sector marked unreadable is still
        // part of the outputs.
        if (const Status error = read_status(image, here); error.failed())
            return error;
        if (last)
            return {};
        here = {bytes[0], bytes[1]};
    }
}

// The type bits can hold 5 on any image, but only a D81 has partitions; elsewhere such an entry is
// followed as an ordinary chain.
bool is_partition(const DiskImage &image, const Entry &entry) {
    return entry.type() == type_cbm && max_type(image) == type_cbm;
}

Status file_blocks(const DiskImage &image, const Entry &entry, std::vector<Location> *blocks) {
    if (is_partition(image, entry))
        return partition_blocks(image, entry, blocks);
    const Status data = follow_chain(image, entry.start, blocks, nullptr);
    // The side sectors are a separate chain with its own guard, so a block that both chains reach
    // is listed twice.
    if (data.failed() || entry.type() != type_rel || entry.side.track == 0)
        return data;
    return follow_chain(image, entry.side, blocks, nullptr);
}

Status write_chain(DiskImage &image, const std::vector<uint8_t> &data, int interleave, Location *start,
                   int *blocks) {
    // Rounds up, and gives empty data one block as well. With 254 data bytes to a block, 254 bytes
    // need one block and 255 need two.
    const int needed = std::max<int>(1, static_cast<int>((data.size() + data_per_block - 1) / data_per_block));
    if (needed > image.blocks_free())
        return {disk_full, 0, 0};
    std::vector<Location> chain;
    std::optional<Location> previous;
    for (int i = 0; i < needed; ++i) {
        const auto next = image.next_file_block(previous, interleave);
        if (!next) {
            // The free count can suffice and the search still find no block, so the blocks
            // allocated so far are given back.
            release_chain(image, chain);
            return {disk_full, 0, 0};
        }
        image.allocate(*next);
        chain.push_back(*next);
        previous = next;
    }
    // Contents are written in a second pass because each block's link needs the place of its
    // successor, and so that no sector is overwritten unless the whole chain was allocated.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        uint8_t *bytes = image.sector(chain[i]);
        std::memset(bytes, 0, sector_size);
        const std::size_t offset = i * data_per_block;
        const std::size_t count = std::min<std::size_t>(data_per_block, data.size() - std::min(offset, data.size()));
        if (count > 0)
            std::memcpy(bytes + 2, data.data() + offset, count);
        if (i + 1 < chain.size()) {
            bytes[0] = static_cast<uint8_t>(chain[i + 1].track);
            bytes[1] = static_cast<uint8_t>(chain[i + 1].sector);
        } else {
            bytes[0] = 0;
            // Data starts at byte 2, so count + 1 is the index of the last byte used: 46 bytes
            // store 47. Empty data stores 1, which follow_chain reads back as no bytes.
            bytes[1] = static_cast<uint8_t>(count + 1);
        }
    }
    *start = chain.front();
    *blocks = needed;
    return {};
}

void release_chain(DiskImage &image, const std::vector<Location> &blocks) {
    // Blocks on the directory track are skipped, so a chain that strays there cannot mark the
    // directory's own sectors as free.
    for (const auto &block : blocks)
        if (block.track != image.format().directory_track)
            image.release(block);
}

std::vector<uint8_t> directory_listing(const DiskImage &image, std::string_view pattern, Status *status) {
    // The load address of the program, low byte first: 0x0401.
    std::vector<uint8_t> out{0x01, 0x04};
    const uint8_t *names = image.header() + image.format().name_offset;
    std::vector<uint8_t> header{0x12, '"'};
    const auto name = shown(std::string_view(reinterpret_cast<const char *>(names), name_length));
    header.insert(header.end(), name.begin(), name.end());
    header.push_back('"');
    header.push_back(' ');
    // Id, a padding byte and the DOS type follow the name after two more.
    const auto id = shown(std::string_view(reinterpret_cast<const char *>(names + name_length + 2), 5));
    header.insert(header.end(), id.begin(), id.end());
    basic_line(out, 0, header);

    std::vector<Entry> entries;
    *status = read_directory(image, &entries);
    // A broken directory still gives a complete program with the entries read before the break;
    // the error is passed on only through status.
    for (const auto &entry : entries) {
        if (!pattern.empty() && !name_matches(pattern, entry.name))
            continue;
        std::vector<uint8_t> line;
        // BASIC prints the block count as the line number, so the indent makes up for its digits:
        // 5 gets three spaces, 42 two and 664 one, and the names line up.
        const int indent = entry.blocks < 10 ? 3 : entry.blocks < 100 ? 2 : entry.blocks < 1000 ? 1 : 0;
        line.insert(line.end(), static_cast<std::size_t>(indent), ' ');
        // Taken from the raw sector because entry.name ends at the first padding byte and has lost
        // what follows it.
        append_quoted_name(line, image.sector(entry.sector) + entry.slot * entry_size + name_offset);
        line.push_back(entry.closed() ? ' ' : '*');
        append(line, entry.type() <= max_type(image) ? type_names[entry.type()] : "???");
        line.push_back(entry.locked() ? '<' : ' ');
        // The text so far is at most 26 characters (3 + 18 + 1 + 3 + 1), so this only ever adds
        // spaces.
        while (line.size() < 27)
            line.push_back(' ');
        basic_line(out, entry.blocks, line);
    }
    constexpr std::string_view footer = "BLOCKS FREE.             ";
    basic_line(out, image.blocks_free(), std::vector<uint8_t>(footer.begin(), footer.end()));
    // Two zeros where the next line's link would be mark the end of the BASIC program.
    out.push_back(0);
    out.push_back(0);
    return out;
}

void write_header(DiskImage &image, std::string_view name, std::string_view id) {
    const media::DiskFormat &format = image.format();
    uint8_t *names = image.header() + format.name_offset;
    padded(names, name, name_length);
    names[16] = names[17] = padding;
    if (!id.empty()) {
        padded(names + 18, id, 2);
        // The copies are taken from the header after padding, so they agree with it even when the
        // id given has one character.
        for (const Location &copy : format.id_copies)
            std::memcpy(image.sector(copy) + format.id_copy_offset, names + 18, 2);
    }
    // Bytes 18 to 22 now hold the id, this padding byte and the start of the DOS type, the five
    // bytes directory_listing shows after the name.
    names[20] = padding;
    std::memcpy(names + 21, format.dos_type.data(), format.dos_type.size());
    std::memset(names + 21 + format.dos_type.size(), padding, static_cast<std::size_t>(format.trailing_padding));
}

} // namespace vestrik::dos

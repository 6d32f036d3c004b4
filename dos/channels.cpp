/*
 * Serves a drive's channels, one slot per secondary address, and keeps their contents in memory
 * between open and close. An open turns "$" into a finished directory listing, "#" into a claim on
 * a sector buffer, and other names into a file that is loaded whole or collected for writing.
 * Reads and writes then only move bytes in memory. A written file reaches the disk when its
 * channel closes, so errors such as a full disk come from the close and not from the write.
 */
#include "dos/channels.h"

#include <algorithm>

namespace vestrik::dos {

namespace {

enum class Mode { read, write, append, modify };

struct Letter {
    char letter;
    int type;
};

// 'R' has no row because it also stands for the read mode; parse_file_name() decides between the
// two.
constexpr Letter type_letters[] = {
    {'P', type_prg}, {'S', type_seq}, {'U', type_usr}, {'L', type_rel}, {'D', type_del},
};

struct FileName {
    std::string name;
    int type = -1; // -1: any type for reading, the channel's default for writing
    Mode mode = Mode::read;
    // Tells a mode that was spelled out from the default; only without one does the secondary
    // address choose.
    bool mode_given = false;
    bool replace = false;
};

int type_of_letter(char letter) {
    for (const auto &row : type_letters)
        if (row.letter == letter)
            return row.type;
    return -1;
}

// "[@][drive:]name[,param...]": each parameter's first letter is a type or
// a mode. "R" is the read mode, except that ahead of a mode it names a
// relative file.
Status parse_file_name(std::string_view text, FileName *out) {
    // The "@" goes first, then everything through the first colon, so the drive number is dropped
    // unread. "@0:NOTES,S,W" gives the name NOTES with replace set, type seq and mode write.
    if (!text.empty() && text.front() == '@') {
        out->replace = true;
        text.remove_prefix(1);
    }
    if (const auto colon = text.find(':'); colon != std::string_view::npos)
        text.remove_prefix(colon + 1);
    std::vector<std::string_view> params;
    // Splits at every comma and stores at least one piece, even for empty text, so taking the
    // front afterwards is valid.
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        params.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    out->name = std::string(params.front());
    params.erase(params.begin());
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Empty parameters are passed over, so "NOTES,,W" means the same as "NOTES,W".
        if (params[i].empty())
            continue;
        const char letter = params[i].front();
        const bool mode_follows = i + 1 < params.size();
        // "DATA,R,W" names a relative file to write, while "DATA,R" is a plain read. After a type,
        // as in "DATA,S,R", the R is a mode again.
        if (letter == 'R' && mode_follows && out->type < 0) {
            out->type = type_rel;
        } else if (letter == 'R' || letter == 'W' || letter == 'A' || letter == 'M') {
            // A later mode overrides an earlier one. A second type is different: it falls through
            // to the syntax error.
            out->mode = letter == 'R' ? Mode::read : letter == 'W' ? Mode::write : letter == 'A' ? Mode::append : Mode::modify;
            out->mode_given = true;
        } else if (const int type = type_of_letter(letter); type >= 0 && out->type < 0) {
            out->type = type;
        } else {
            return {syntax_error, 0, 0};
        }
    }
    if (out->name.empty())
        return {syntax_error_no_file, 0, 0};
    return {};
}

} // namespace

Status Channels::open(int secondary, std::string_view name) {
    if (secondary < 0 || secondary >= count)
        return {no_channel, 0, 0};
    // A channel still open is closed first, which commits a file being written. The failure of
    // that close is returned only if the new open succeeds; otherwise the open's own error takes
    // precedence.
    Status closed = close(secondary);
    Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    Status opened;
    if (!name.empty() && name.front() == '$')
        opened = open_directory(channel, name);
    else if (!name.empty() && name.front() == '#')
        opened = open_buffer(channel, name);
    else
        opened = open_file(channel, secondary, name);
    return opened.code != ok ? opened : closed;
}

Status Channels::open_directory(Channel &channel, std::string_view name) {
    if (!disk_.ready())
        return {drive_not_ready, 0, 0};
    // "$" and "$0" have no colon and leave the pattern empty, while "$0:A*" lists by "A*".
    std::string_view pattern;
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        pattern = name.substr(colon + 1);
    Status status;
    // The listing is built once, so changes to the disk after the open do not show in it. The
    // channel becomes readable even if the status reports an error.
    channel.data = directory_listing(disk_.image(), pattern, &status);
    channel.kind = Kind::reading;
    channel.position = 0;
    channel.end = channel.data.size();
    return status;
}

Status Channels::open_buffer(Channel &channel, std::string_view name) {
    // -1 accepts the first free buffer, as for a plain "#"; "#2" accepts buffer 2 and nothing
    // else.
    int wanted = -1;
    if (name.size() > 1) {
        wanted = 0;
        for (char c : name.substr(1)) {
            // Testing the value before each further digit stops a long number early, so the
            // multiplication cannot overflow.
            if (c < '0' || c > '9' || wanted > buffers)
                return {no_channel, 0, 0};
            wanted = wanted * 10 + (c - '0');
        }
        if (wanted >= buffers)
            return {no_channel, 0, 0};
    }
    for (int number = 0; number < buffers; ++number) {
        if (wanted >= 0 && number != wanted)
            continue;
        // open() has already closed the channel being opened, so the buffer it held before counts
        // as free here.
        const bool taken = std::any_of(channels_.begin(), channels_.end(),
                                       [&](const Channel &other) { return other.buffer == number; });
        if (taken)
            continue;
        channel.kind = Kind::direct;
        channel.buffer = number;
        // A new buffer channel starts at byte 1, as on the real drives; byte 0 is reached by
        // setting the pointer.
        channel.position = 1;
        channel.end = sector_size;
        return {};
    }
    return {no_channel, 0, 0};
}

Status Channels::open_file(Channel &channel, int secondary, std::string_view text) {
    FileName file;
    if (const Status parsed = parse_file_name(text, &file); parsed.failed())
        return parsed;
    // Secondary address 1 is the one for saving, so a bare name there means writing. On the others
    // it means reading.
    if (!file.mode_given)
        file.mode = secondary == 1 ? Mode::write : Mode::read;
    if (!disk_.ready())
        return {drive_not_ready, 0, 0};
    const DiskImage &image = disk_.image();

    // Modify shares the reading path; its one difference is that it may open an unclosed file.
    // Wildcards are refused only further down, for names to be written.
    if (file.mode == Mode::read || file.mode == Mode::modify) {
        Entry entry;
        if (const Status found = find_file(image, file.name, &entry, Which::any); found.failed())
            return found;
        // A file that was never closed ("*" in the listing) is read only in
        // the modify mode, where the DOS has one: its chain is as far as its
        // writer got.
        if (!entry.closed() && !(file.mode == Mode::modify && disk_.model().modify_mode))
            return {write_file_open, 0, 0};
        // A partition has no chain to read.
        if ((file.type >= 0 && file.type != entry.type()) || is_partition(image, entry))
            return {file_type_mismatch, 0, 0};
        std::vector<Location> blocks;
        channel.data.clear();
        // The whole file is loaded now, so later changes on the disk do not affect this channel.
        // The channel is set up even if following the chain fails, leaving whatever was gathered
        // readable.
        const Status followed = follow_chain(image, entry.start, &blocks, &channel.data);
        channel.kind = Kind::reading;
        channel.position = 0;
        channel.end = channel.data.size();
        return followed;
    }

    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    // A new directory entry needs one literal name that fits its field.
    if (has_wildcards(file.name) || file.name.size() > name_length)
        return {syntax_error_name, 0, 0};
    if (file.type == type_rel)
        return {file_type_mismatch, 0, 0};
    Entry existing;
    const Status found = find_file(image, file.name, &existing, Which::any);
    if (found.code != ok && found.code != file_not_found)
        return found;
    // Only an entry with exactly this name counts as existing, whatever the search matched.
    const bool exists = found.code == ok && existing.name == file.name;
    channel.data.clear();
    if (file.mode == Mode::append) {
        if (!exists)
            return {file_not_found, 0, 0};
        if (!existing.closed())
            return {write_file_open, 0, 0};
        if (existing.locked())
            return {file_exists, 0, 0};
        if (file.type >= 0 && file.type != existing.type())
            return {file_type_mismatch, 0, 0};
        std::vector<Location> blocks;
        // Append loads the old contents first, so written bytes land behind them. With replace set
        // below, the close then stores old and new together as one file.
        if (const Status followed = follow_chain(image, existing.start, &blocks, &channel.data); followed.failed())
            return followed;
        file.type = existing.type();
        file.replace = true;
    } else if (exists && (!file.replace || existing.locked())) {
        // A locked file is not replaced either: the lock keeps it as the
        // name alone would without "@".
        return {file_exists, 0, 0};
    }
    channel.kind = Kind::writing;
    channel.name = file.name;
    // Settled only now, because the type comparison above needs to see -1 when the name gave none.
    channel.type = file.type >= 0 ? file.type : secondary == 1 ? type_prg : type_seq;
    // What "@" asked for; the disk as it is at close decides what happens.
    channel.replace = file.replace;
    return {};
}

// Writes the collected bytes as a file: free the old blocks, write the new chain, update the
// directory, then hand over the changed image. An early return at any of these steps discards only
// the copy.
Status Channels::commit(Channel &channel) {
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    DiskImage &image = disk_.image();
    // Work on a copy so that a failure part way leaves the disk unchanged.
    DiskImage changed = image;
    // The name is checked again here: another channel or another process
    // may have saved a file of that name since this one was opened. Then
    // the second file is refused (with "@": it replaces the first), and
    // nothing of it reaches the disk.
    Entry old;
    const Status found = find_file(changed, channel.name, &old, Which::any);
    if (found.code != ok && found.code != file_not_found)
        return found;
    const bool replacing = found.code == ok && old.name == channel.name;
    if (replacing && (!channel.replace || old.locked()))
        return {file_exists, 0, 0};
    if (replacing && old.closed()) {
        // An unclosed entry's chain is not to be trusted: its blocks stay
        // in use until validation.
        std::vector<Location> blocks;
        // Freed before the new chain is written, so the replacement can use the old file's space
        // even on a nearly full disk.
        file_blocks(changed, old, &blocks);
        release_chain(changed, blocks);
    }
    // A replacement starts from the old entry and goes back through store_entry(), while a new
    // file needs add_entry() to find it a place. The type byte is set afresh, so no old flags
    // carry over.
    Entry entry = replacing ? old : Entry{};
    entry.type_byte = static_cast<uint8_t>(closed_flag | channel.type);
    entry.name = channel.name;
    // Fills in the start and block count, so it must come before the entry is stored.
    if (const Status written = write_chain(changed, channel.data, disk_.model().file_interleave, &entry.start,
                                           &entry.blocks);
        written.failed())
        return written;
    if (replacing) {
        store_entry(changed, entry);
    } else if (const Status added = add_entry(changed, &entry); added.failed()) {
        return added;
    }
    image = std::move(changed);
    return disk_.commit();
}

Status Channels::close(int secondary) {
    if (secondary < 0 || secondary >= count)
        return {};
    Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    Status status;
    // Only a written file needs a commit. A buffer channel calls sync() on the disk instead, and a
    // reading channel has nothing to store.
    if (channel.kind == Kind::writing)
        status = commit(channel);
    else if (channel.kind == Kind::direct && disk_.ready())
        status = disk_.sync();
    // Cleared even after a failed commit: the buffer becomes free and the collected data is gone,
    // so a close cannot be repeated to try again.
    channel = Channel{};
    return status;
}

// Goes on after a failure so that each channel gets closed, and returns the first error in order
// of secondary address.
Status Channels::close_all() {
    Status first;
    for (int secondary = 0; secondary < count; ++secondary)
        if (const Status status = close(secondary); status.failed() && !first.failed())
            first = status;
    return first;
}

// Drops the channels without a commit, so files still being written are lost; close_all() is the
// way to keep them.
void Channels::reset() { channels_.fill(Channel{}); }

std::size_t Channels::read(int secondary, uint8_t *out, std::size_t length, bool *end) {
    *end = true;
    if (secondary < 0 || secondary >= count)
        return 0;
    Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    std::size_t done = 0;
    if (channel.kind == Kind::reading) {
        done = std::min(length, channel.end - channel.position);
        std::copy_n(channel.data.begin() + static_cast<std::ptrdiff_t>(channel.position), done, out);
    } else if (channel.kind == Kind::direct) {
        // set_pointer() can put the position past the end. The unsigned difference would then wrap
        // to a huge count, so 0 is used.
        done = std::min(length, channel.end > channel.position ? channel.end - channel.position : 0);
        std::copy_n(buffer(channel.buffer) + channel.position, done, out);
    } else {
        return 0;
    }
    // The end is reported along with the last byte: with 10 bytes left and 10 asked for, this call
    // returns 10 and sets the flag.
    channel.position += done;
    *end = channel.position >= channel.end;
    return done;
}

// Reports the full length as taken even where bytes are dropped; takes_data() tells whether a
// channel accepts any.
std::size_t Channels::write(int secondary, const uint8_t *bytes, std::size_t length) {
    if (secondary < 0 || secondary >= count)
        return length;
    Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    if (channel.kind == Kind::writing) {
        // The disk holds no more than this, so whatever comes beyond it can
        // only end in 72 at close: keep one byte more to say so, drop the
        // rest rather than let an endless stream fill the memory.
        const std::size_t sectors = disk_.ready() ? static_cast<std::size_t>(disk_.image().total_sectors()) : 0;
        const std::size_t beyond_any_disk = sectors * data_per_block + 1;
        // The inner min keeps the subtraction from going below zero. With a limit of 1001 and 1000
        // bytes held, one more byte fits, and after that none.
        const std::size_t room = beyond_any_disk - std::min(beyond_any_disk, channel.data.size());
        channel.data.insert(channel.data.end(), bytes, bytes + std::min(length, room));
    } else if (channel.kind == Kind::direct) {
        uint8_t *target = buffer(channel.buffer);
        // The buffer pointer is one byte wide and wraps within the buffer.
        for (std::size_t done = 0; done < length;) {
            // A read may have left the position at sector_size, so it is brought into range first.
            // From position 250 of 256, ten bytes go as six up to the end and four from byte 0.
            channel.position %= sector_size;
            const std::size_t run = std::min(length - done, sector_size - channel.position);
            std::copy_n(bytes + done, run, target + channel.position);
            channel.position = (channel.position + run) % sector_size;
            done += run;
        }
    }
    return length;
}

bool Channels::is_open(int secondary) const {
    return secondary >= 0 && secondary < count && channels_[static_cast<std::size_t>(secondary)].kind != Kind::none;
}

bool Channels::takes_data(int secondary) const {
    if (secondary < 0 || secondary >= count)
        return false;
    const Kind kind = channels_[static_cast<std::size_t>(secondary)].kind;
    return kind == Kind::writing || kind == Kind::direct;
}

int Channels::buffer_of(int secondary) const {
    if (secondary < 0 || secondary >= count)
        return -1;
    const Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    return channel.kind == Kind::direct ? channel.buffer : -1;
}

// Callers must pass a valid secondary address, as there is no check here. The position keeps its
// low byte, so 256 becomes 0, while the end may equal sector_size, meaning the full buffer.
void Channels::set_pointer(int secondary, int position, int end) {
    Channel &channel = channels_[static_cast<std::size_t>(secondary)];
    channel.position = static_cast<std::size_t>(position & 0xFF);
    channel.end = static_cast<std::size_t>(std::clamp(end, 0, sector_size));
}

// Indexes the table directly, so it too needs a secondary address from 0 to count - 1.
int Channels::pointer(int secondary) const {
    return static_cast<int>(channels_[static_cast<std::size_t>(secondary)].position);
}

} // namespace vestrik::dos

/*
 * Runs the text commands sent to the drive and prepares the answer that is read back. execute
 * picks a handler by its prefix from the commands table, and the handler works on the disk image,
 * the channels' buffers or drive memory and returns a Status. That status waits in status_ until
 * read_reply turns it into text, unless a handler has left raw bytes in reply_, which go out
 * first. Handlers that start drive code just store its address in execution_. Commands that could
 * fail halfway, such as validate, scratch and copy, work on a copy of the image and assign it back
 * once that work has succeeded.
 */
#include "dos/command_channel.h"

#include <algorithm>
#include <cstring>

#include "dos/directory.h"

namespace vestrik::dos {

namespace {

// numbers skips these one at a time, so a run of them counts as one gap: "2,,0" gives two numbers,
// not three with a zero between.
bool is_separator(char c) { return c == ' ' || c == ',' || c == ':' || c == '\x1d' || c == '\t'; }

// Decimal parameters of a block or user command, after its name. nullopt
// for anything else in the text.
std::optional<std::vector<int>> numbers(std::string_view text) {
    // Text without digits gives an empty list, not nullopt, so callers still have to check how
    // many numbers came.
    std::vector<int> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        // A minus sign is refused here too, so the values handed on lie between 0 and 9999.
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Capping at each digit keeps the int from overflowing however long the number is:
            // "123456" goes 1234, then 9999, and stays there.
            value = std::min(value * 10 + (text[i] - '0'), 9999);
            ++i;
        }
        out.push_back(value);
    }
    return out;
}

// The text after the command's colon, or nullopt when there is none.
std::optional<std::string_view> after_colon(std::string_view command) {
    // The text after the colon may be empty; callers that need a name test for that themselves.
    // The result is a view into the command and lives no longer than it does.
    const auto colon = command.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return command.substr(colon + 1);
}

// A file name without a leading drive number ("0:NAME" names "NAME").
std::string_view without_drive(std::string_view name) {
    // What stands before the colon is not looked at, so "1:NAME" gives "NAME" as well.
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        return name.substr(colon + 1);
    return name;
}

// Empty parts are kept: "A,,B" gives three, and an empty text gives one empty part. Callers may
// therefore use the first part without checking the size. The parts are views into text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// Tests the name itself before walking the directory. As wildcards are already refused, the
// comparison with existing entries is an exact one, and it takes no account of the file type.
Status check_new_name(const DiskImage &image, std::string_view name) {
    if (name.empty())
        return {syntax_error_no_file, 0, 0};
    if (has_wildcards(name) || name.size() > name_length)
        return {syntax_error_name, 0, 0};
    std::vector<Entry> entries;
    if (const Status walked = read_directory(image, &entries); walked.failed())
        return walked;
    for (const auto &entry : entries)
        if (entry.name == name)
            return {file_exists, 0, 0};
    return {};
}

} // namespace

// Longer prefixes first where one begins another.
const CommandChannel::Command CommandChannel::commands[] = {
    {"M-R", &CommandChannel::memory_read}, {"M-W", &CommandChannel::memory_write}, {"M-E", &CommandChannel::memory_execute},
    {"B", &CommandChannel::block},         {"U", &CommandChannel::user},           {"I", &CommandChannel::initialize},
    {"V", &CommandChannel::validate},      {"N", &CommandChannel::format},         {"S", &CommandChannel::scratch},
    {"R", &CommandChannel::rename},        {"C", &CommandChannel::copy},           {"/", &CommandChannel::partition},
    {"&", &CommandChannel::utility_loader},
};

// The model is kept as a pointer, so it must outlive its use here. The version status becomes the
// first line that read_reply gives after a reset.
void CommandChannel::reset(const Model &model) {
    model_ = &model;
    channels_.reset();
    reply_.clear();
    reply_position_ = 0;
    status_ = {dos_version, 0, 0};
}

// Emptying reply_ drops an answer that is still waiting or half read, so the next read_reply
// builds its line from the new status.
void CommandChannel::report(const Status &status) {
    status_ = status;
    text_.clear();
    reply_.clear();
    reply_position_ = 0;
}

void CommandChannel::report(const Status &status, std::string text) {
    // This call clears text_, so the text has to be stored after it.
    report(status);
    text_ = std::move(text);
}

void CommandChannel::execute(std::span<const uint8_t> bytes) {
    // An empty message leaves a waiting status or answer as it was.
    if (bytes.empty())
        return;
    std::string_view command(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // The first matching row wins. A one-letter prefix matches any command that begins with it, so
    // "SCRATCH:X" reaches the same handler as "S:X".
    for (const auto &row : commands)
        if (command.starts_with(row.prefix)) {
            // The three-character prefixes belong to the memory commands, whose last byte may be
            // data that happens to equal a carriage return. It is cut from the text commands
            // alone, and from command, not from bytes.
            const bool binary = row.prefix.size() == 3;
            if (!binary && command.ends_with('\r'))
                command.remove_suffix(1);
            // The old answer and start address go before the handler runs, because the handler may
            // set new ones: memory_read fills reply_, and memory_execute sets execution_. Clearing
            // them afterwards would lose those.
            reply_.clear();
            reply_position_ = 0;
            text_.clear();
            execution_.reset();
            status_ = (this->*row.handler)(command, bytes);
            return;
        }
    report({syntax_error_command, 0, 0});
}

std::size_t CommandChannel::read_reply(uint8_t *out, std::size_t length, bool *end) {
    // Holds when no answer was prepared and also when the last one has gone out completely, so a
    // talker that keeps reading gets a fresh status line each time.
    if (reply_position_ >= reply_.size()) {
        const std::string text = format_status(status_, model_ ? model_->dos_text : "", text_.empty() ? nullptr : text_.c_str());
        reply_.assign(text.begin(), text.end());
        reply_.push_back('\r');
        reply_position_ = 0;
        // Reading the status clears it: once this line is built, the next one reports the default
        // status, unless another command comes between.
        status_ = {};
        text_.clear();
    }
    // An answer may be fetched in pieces. With 13 bytes waiting and room for 10, the first call
    // gives 10 and the second gives 3 and sets *end.
    const std::size_t done = std::min(length, reply_.size() - reply_position_);
    std::memcpy(out, reply_.data() + reply_position_, done);
    reply_position_ += done;
    *end = reply_position_ >= reply_.size();
    return done;
}

Status CommandChannel::memory_read(std::string_view, std::span<const uint8_t> bytes) {
    if (bytes.size() < 5)
        return {syntax_error, 0, 0};
    // The address comes low byte first: 0x00 0x03 is 0x0300.
    const uint16_t address = static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
    // Without a count byte one byte is read, and a count of 0 stands for 256, which a single byte
    // could not express.
    const int count = bytes.size() > 5 ? (bytes[5] == 0 ? 256 : bytes[5]) : 1;
    std::vector<uint8_t> answer;
    for (int i = 0; i < count; ++i)
        answer.push_back(memory_.read(static_cast<uint16_t>(address + i)));
    // The drive ends the answer with a carriage return, like a status line.
    answer.push_back('\r');
    // The bytes wait in reply_ and so go out before any status line. The status returned here is
    // seen on the read after them.
    reply_ = std::move(answer);
    return {};
}

Status CommandChannel::memory_write(std::string_view, std::span<const uint8_t> bytes) {
    if (bytes.size() < 6)
        return {syntax_error, 0, 0};
    const uint16_t address = static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
    // Limited to the data that came: a count of 32 followed by 10 bytes writes 10. The size test
    // above keeps the subtraction from wrapping below zero.
    const std::size_t count = std::min<std::size_t>(bytes[5], bytes.size() - 6);
    for (std::size_t i = 0; i < count; ++i)
        memory_.write(static_cast<uint16_t>(address + i), bytes[6 + i]);
    return {};
}

Status CommandChannel::memory_execute(std::string_view, std::span<const uint8_t> bytes) {
    if (bytes.size() < 5)
        return {syntax_error, 0, 0};
    // Nothing runs inside this handler; the address is just recorded.
    execution_ = static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
    return {};
}

Status CommandChannel::block(std::string_view command, std::span<const uint8_t>) {
    // "B-R" and the long forms such as "BLOCK-READ": the letter after the
    // dash picks the command, the numbers follow the name.
    const auto dash = command.find('-');
    if (dash == std::string_view::npos || dash + 1 >= command.size())
        return {syntax_error_command, 0, 0};
    const char which = command[dash + 1];
    std::size_t rest = dash + 2;
    // Skips the rest of a long name. In "BLOCK-READ:2 0 18 1" the letter is R, "EAD" is passed
    // over, and the numbers begin at the colon, which counts as a separator.
    while (rest < command.size() && command[rest] >= 'A' && command[rest] <= 'Z')
        ++rest;
    const auto args = numbers(command.substr(rest));
    if (!args)
        return {syntax_error, 0, 0};
    switch (which) {
    case 'R':
        return block_read(*args, false);
    case 'W':
        return block_write(*args, false);
    case 'P':
        return block_pointer(*args);
    case 'A':
        return block_allocate(*args, true);
    case 'F':
        return block_allocate(*args, false);
    case 'E': {
        // Read as U1 reads, then run from the buffer's first byte.
        const Status read = block_read(*args, true);
        // A successful read proves that args has a first number and that its channel holds a
        // buffer, so both can be used unchecked. Buffer 1 starts at 0x0400.
        if (!read.failed())
            execution_ = static_cast<uint16_t>(Channels::first_buffer_address +
                                               channels_.buffer_of(args->at(0)) * sector_size);
        return read;
    }
    default:
        return {syntax_error_command, 0, 0};
    }
}

Status CommandChannel::user(std::string_view command, std::span<const uint8_t>) {
    if (command.size() < 2)
        return {syntax_error_command, 0, 0};
    const char which = command[1];
    // Must come before the test for a plain "UI", which would restart the drive.
    if (which == 'I' && command.size() > 2 && (command[2] == '+' || command[2] == '-'))
        return {}; // bus timing for one computer or the other: nothing to change
    if (which == 'I' || which == 'J' || which == '9' || which == ':') {
        restart_();
        // execute stores whatever a handler returns, so handing back status_ keeps the status that
        // stands after the restart.
        return status_;
    }
    // U3-U8 (UC-UH): the jump table at $0500.
    const int jump = which >= '3' && which <= '8' ? which - '3' : which >= 'C' && which <= 'H' ? which - 'C' : -1;
    if (jump >= 0) {
        // Each entry takes three bytes, the size of a JMP: U3 goes to 0x0500 and U5 or UE to
        // 0x0506.
        execution_ = static_cast<uint16_t>(0x0500 + 3 * jump);
        return {};
    }
    const auto args = numbers(command.substr(2));
    if (!args)
        return {syntax_error, 0, 0};
    if (which == '1' || which == 'A')
        return block_read(*args, true);
    if (which == '2' || which == 'B')
        return block_write(*args, true);
    return {syntax_error_command, 0, 0};
}

// The channel's buffer and the block that "U1"/"U2" and "B-R"/"B-W" name
// as channel, drive, track, sector; the error when they name none.
Status CommandChannel::block_target(const std::vector<int> &args, int *buffer, Location *where) const {
    // The drive number in args[1] has to be present for the count to fit, but its value is not
    // used.
    if (args.size() < 4)
        return {syntax_error, 0, 0};
    *buffer = channels_.buffer_of(args[0]);
    // A channel without a buffer is reported ahead of a missing disk or a bad block address.
    if (*buffer < 0)
        return {no_channel, 0, 0};
    if (!disk_.ready())
        return {drive_not_ready, 0, 0};
    *where = {args[2], args[3]};
    if (!disk_.image().valid(*where))
        return {illegal_track_or_sector, where->track, where->sector};
    return {};
}

// For the plain read, a first byte of 5 sets the pointer to 1 and the end to 6, so bytes 1 to 5
// are sent; a first byte of 0 sends everything from byte 1 to the end of the sector.
Status CommandChannel::block_read(const std::vector<int> &args, bool whole) {
    int buffer = -1;
    Location where;
    if (const Status target = block_target(args, &buffer, &where); target.failed())
        return target;
    uint8_t *target = channels_.buffer(buffer);
    std::memcpy(target, disk_.image().sector(where), sector_size);
    // The whole-block read starts at byte 0; the plain one hands out the
    // bytes its first byte counts.
    if (whole)
        channels_.set_pointer(args[0], 0);
    else
        channels_.set_pointer(args[0], 1, target[0] == 0 ? sector_size : target[0] + 1);
    // Asked after the copy, so the buffer and its pointer are set even when the block carries a
    // read error.
    return read_status(disk_.image(), where);
}

Status CommandChannel::block_write(const std::vector<int> &args, bool whole) {
    int buffer = -1;
    Location where;
    if (const Status target = block_target(args, &buffer, &where); target.failed())
        return target;
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    uint8_t *source = channels_.buffer(buffer);
    if (!whole) {
        // The pointer stands just behind the last byte, and byte 0 takes the position of that
        // byte: a pointer of 11 stores 10, which block_read turns back into an end of 11.
        source[0] = static_cast<uint8_t>(channels_.pointer(args[0]) - 1);
        channels_.set_pointer(args[0], 1);
    }
    std::memcpy(disk_.image().sector(where), source, sector_size);
    // An error recorded for the block belonged to its old content, which has just been replaced.
    disk_.image().clear_error(where);
    // Written with the next command that locks the image or when the
    // channel closes, so that a disk written block by block is written and
    // synced once.
    return disk_.commit(media::ImageFile::Sync::later);
}

Status CommandChannel::block_pointer(const std::vector<int> &args) {
    if (args.size() < 2)
        return {syntax_error, 0, 0};
    if (channels_.buffer_of(args[0]) < 0)
        return {no_channel, 0, 0};
    // Leaving out the end sets it to the full sector, which also lifts a shorter end left by a
    // plain block read.
    channels_.set_pointer(args[0], args[1]);
    return {};
}

Status CommandChannel::block_allocate(const std::vector<int> &args, bool allocate) {
    // These commands name no channel: the numbers are drive, track and sector.
    if (args.size() < 3)
        return {syntax_error, 0, 0};
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    DiskImage &image = disk_.image();
    const Location where{args[1], args[2]};
    if (!image.valid(where))
        return {illegal_track_or_sector, where.track, where.sector};
    if (allocate) {
        if (!image.is_free(where)) {
            // Tells where the next free block is, so a program can take it.
            std::optional<Location> next;
            // Searches upward from the block asked for and does not return to lower ones. The
            // first track starts at the following sector, later tracks at 0, and the directory
            // track is passed over. On a 1541 disk, asking for a taken 17,20 looks next at 19,0.
            for (int t = where.track; t <= image.tracks() && !next; ++t)
                for (int s = t == where.track ? where.sector + 1 : 0; s < image.sectors_in(t) && !next; ++s)
                    if (t != image.format().directory_track && image.is_free({t, s}))
                        next = Location{t, s};
            // With nothing free further up, the answer carries 0,0. Either way the map is
            // unchanged and nothing is committed.
            return next ? Status{no_block, next->track, next->sector} : Status{no_block, 0, 0};
        }
        image.allocate(where);
    } else {
        image.release(where);
    }
    return disk_.commit();
}

Status CommandChannel::initialize(std::string_view, std::span<const uint8_t>) {
    // What the closes could not write (a file, raw block writes) is lost:
    // that is said, not an OK.
    const Status closed = channels_.close_all();
    // Comes after the closes, which still write to the present image, and is done even when one of
    // them failed.
    disk_.reload();
    if (closed.failed())
        return closed;
    return disk_.ready() ? Status{} : Status{drive_not_ready, 0, 0};
}

Status CommandChannel::validate(std::string_view, std::span<const uint8_t>) {
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    DiskImage rebuilt = disk_.image();
    // The map starts afresh, and the steps below mark the blocks that are reachable. Blocks that
    // no file, directory sector or system area holds thus become free.
    rebuilt.fresh_map();
    std::vector<Entry> entries;
    if (const Status walked = read_directory(rebuilt, &entries); walked.failed())
        return walked;
    // Who holds each block: a file (its place among the entries), or the
    // disk itself (system blocks and the directory's own sectors). A block
    // that two hold, or a name that two entries have, is reported; the map
    // keeps every block that anyone holds in use.
    constexpr int by_system = -2;
    // -1 means that nobody holds the block yet, -2 the disk itself, and 0 or more is an index into
    // entries.
    std::vector<int> holder(static_cast<std::size_t>(rebuilt.total_sectors()), -1);
    for (const Location &block : rebuilt.format().system_blocks)
        if (rebuilt.valid(block))
            holder[static_cast<std::size_t>(rebuilt.index(block))] = by_system;
    // The first two bytes of a sector link to the next one, and a track of 0 marks the last.
    // Directory sectors belong to no file's chain, so without this walk they would be left out of
    // the holder list.
    for (Location here = rebuilt.format().first_directory; rebuilt.valid(here);) {
        rebuilt.allocate(here);
        holder[static_cast<std::size_t>(rebuilt.index(here))] = by_system;
        const uint8_t *bytes = rebuilt.sector(here);
        if (bytes[0] == 0)
            break;
        here = {bytes[0], bytes[1]};
    }
    // Keeps the first problem found while the rebuilding goes on, so one shared block does not
    // stop the rest of the map from being made.
    Status problem;
    // These are views into the names inside entries, so entries must not grow or be reordered
    // while the loop runs.
    std::vector<std::string_view> names;
    for (std::size_t number = 0; number < entries.size(); ++number) {
        Entry &entry = entries[number];
        if (!entry.closed()) {
            // A file that was never closed has no trustworthy chain.
            entry.type_byte = 0;
            // The entry is cleared and its blocks are not marked, so they come out free unless
            // something else holds them.
            store_entry(rebuilt, entry);
            continue;
        }
        if (std::find(names.begin(), names.end(), entry.name) != names.end() && !problem.failed())
            problem = {file_exists, entry.sector.track, entry.sector.sector};
        names.push_back(entry.name);
        std::vector<Location> blocks;
        // A link to a block that does not exist ends the command with the disk untouched. After
        // other failures the blocks gathered are still marked.
        if (const Status followed = file_blocks(rebuilt, entry, &blocks);
            followed.code == illegal_track_or_sector)
            return followed;
        for (const auto &block : blocks) {
            int &held = holder[static_cast<std::size_t>(rebuilt.index(block))];
            // A block met twice within the same file is not reported. If entry 2 holds a block and
            // entry 5 reaches it too, the block's track and sector are reported and entry 5
            // becomes its holder.
            if (held != -1 && held != static_cast<int>(number) && !problem.failed())
                problem = {directory_error, block.track, block.sector};
            held = static_cast<int>(number);
            rebuilt.allocate(block);
        }
    }
    // The new map is taken over even when a problem was found; the problem is reported as well.
    disk_.image() = std::move(rebuilt);
    const Status committed = disk_.commit();
    // A failed write outranks a problem found in the directory.
    return committed.failed() ? committed : problem;
}

Status CommandChannel::format(std::string_view command, std::span<const uint8_t>) {
    const auto text = after_colon(command);
    if (!text || text->empty())
        return {syntax_error_no_file, 0, 0};
    const auto parts = split(*text, ',');
    const std::string_view name = parts[0];
    // "N:NAME,ID" makes the whole disk new; "N:NAME" renews just the map, the header and the
    // directory, and leaves the other sectors' bytes in place.
    const bool full = parts.size() > 1;
    // A short format needs a disk to work on, so a blank is put into an empty drive for the full
    // one alone.
    if (full && !disk_.ready())
        disk_.insert_blank();
    if (const Status writable = disk_.check_writable(full); writable.failed())
        return writable;
    DiskImage &image = disk_.image();
    if (full && image.in_partition()) {
        // Inside a partition only its own blocks are new.
        for (int track = image.low_track(); track <= image.high_track(); ++track)
            for (int sector = 0; sector < image.sectors_in(track); ++sector)
                std::memset(image.sector({track, sector}), 0, sector_size);
    } else if (full) {
        // A full format makes a disk of the drive's own kind, whatever was
        // in the drive before.
        image = DiskImage::blank(disk_.formatted_geometry(), image.has_error_bytes());
        image.clear_error_bytes();
    }
    if (full) {
        // Both full branches have just overwritten the sectors, so the fixed bytes that the format
        // calls for are put in afterwards.
        for (const media::Stamp &stamp : image.format().stamps)
            std::memcpy(image.sector(stamp.block) + stamp.offset, stamp.bytes.data(),
                        static_cast<std::size_t>(stamp.length));
    }
    image.fresh_map();
    write_header(image, name, full ? parts[1] : std::string_view());
    uint8_t *first = image.sector(image.format().first_directory);
    std::memset(first, 0, sector_size);
    // With the rest zero, the link's track of 0 makes this the last directory sector, and the zero
    // type bytes mean that it has no files. 0xFF is the index of the last byte in use.
    first[1] = 0xFF;
    return disk_.commit();
}

Status CommandChannel::scratch(std::string_view command, std::span<const uint8_t>) {
    const auto text = after_colon(command);
    if (!text || text->empty())
        return {syntax_error_no_file, 0, 0};
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    DiskImage changed = disk_.image();
    std::vector<Entry> entries;
    if (const Status walked = read_directory(changed, &entries); walked.failed())
        return walked;
    std::vector<std::string_view> patterns = split(*text, ',');
    // Every name in the list may carry its own drive number, as in "S:0:A,0:B".
    for (auto &pattern : patterns)
        pattern = without_drive(pattern);
    int scratched = 0;
    for (auto &entry : entries) {
        const auto matches = [&](std::string_view pattern) { return name_matches(pattern, entry.name); };
        // Locked files are passed over without an error. An entry that fits several patterns is
        // handled once, so it also counts once.
        if (entry.locked() || std::none_of(patterns.begin(), patterns.end(), matches))
            continue;
        std::vector<Location> blocks;
        // The chain of an unclosed file is not followed, so its entry goes but its blocks stay
        // marked in use until validate rebuilds the map.
        if (entry.closed())
            file_blocks(changed, entry, &blocks);
        release_chain(changed, blocks);
        entry.type_byte = 0;
        store_entry(changed, entry);
        ++scratched;
    }
    // When nothing matched, the disk is not written, and the answer is still files_scratched, with
    // a count of 0.
    if (scratched > 0) {
        disk_.image() = std::move(changed);
        if (const Status committed = disk_.commit(); committed.failed())
            return committed;
    }
    // The count travels in the status field that elsewhere holds a track.
    return {files_scratched, scratched, 0};
}

// "new=old[,old...]" after the colon of a rename or copy, checked against
// the disk: the new name must be free, the disk writable.
Status CommandChannel::assignment(std::string_view command, std::string_view *new_name, std::string_view *sources) const {
    const auto text = after_colon(command);
    // A command without a colon is treated like one without an equals sign. For "R:NEW=0:OLD" the
    // new name is "NEW" and the source is "0:OLD", whose drive number the callers remove.
    const auto equals = text ? text->find('=') : std::string_view::npos;
    if (equals == std::string_view::npos)
        return {syntax_error_no_file, 0, 0};
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    *new_name = text->substr(0, equals);
    *sources = text->substr(equals + 1);
    return check_new_name(disk_.image(), *new_name);
}

Status CommandChannel::rename(std::string_view command, std::span<const uint8_t>) {
    std::string_view new_name, old_name;
    if (const Status parsed = assignment(command, &new_name, &old_name); parsed.failed())
        return parsed;
    Entry entry;
    if (const Status found = find_file(disk_.image(), without_drive(old_name), &entry); found.failed())
        return found;
    // The entry goes back to the directory with nothing but its name changed, so start block, type
    // and size stay the same.
    entry.name = std::string(new_name);
    store_entry(disk_.image(), entry);
    return disk_.commit();
}

Status CommandChannel::copy(std::string_view command, std::span<const uint8_t>) {
    std::string_view new_name, sources;
    if (const Status parsed = assignment(command, &new_name, &sources); parsed.failed())
        return parsed;
    DiskImage changed = disk_.image();
    // Shared by all the sources, so their contents follow one another in the order in which the
    // command names them.
    std::vector<uint8_t> data;
    int type = -1;
    for (auto source : split(sources, ',')) {
        Entry entry;
        if (const Status found = find_file(changed, without_drive(source), &entry); found.failed())
            return found;
        // Joining relative files would need their records, not their
        // blocks; a partition has no chain at all.
        if (entry.type() == type_rel || is_partition(changed, entry))
            return {file_type_mismatch, 0, 0};
        // The new file takes the type of the first source. The list has at least one part, and
        // each part either gets past this line or ends the command, so the type is set when it is
        // used below.
        if (type < 0)
            type = entry.type();
        std::vector<Location> blocks;
        if (const Status followed = follow_chain(changed, entry.start, &blocks, &data); followed.failed())
            return followed;
    }
    Entry created;
    created.name = std::string(new_name);
    created.type_byte = static_cast<uint8_t>(closed_flag | type);
    // Fills in the start block and block count of created, so it has to come before add_entry
    // stores the entry.
    if (const Status written = write_chain(changed, data, disk_.model().file_interleave, &created.start,
                                           &created.blocks);
        written.failed())
        return written;
    if (const Status added = add_entry(changed, &created); added.failed())
        return added;
    disk_.image() = std::move(changed);
    return disk_.commit();
}

// "&NAME": the utility loader. The file holds records of a load address
// (low, high), a count n, n bytes and a check byte; they go into drive
// memory, and the code runs from the first record's address. The check
// bytes are not checked.
Status CommandChannel::utility_loader(std::string_view command, std::span<const uint8_t>) {
    if (!disk_.ready())
        return {drive_not_ready, 0, 0};
    std::string_view name = without_drive(command.substr(1));
    if (name.empty())
        return {syntax_error_no_file, 0, 0};
    Entry entry;
    if (const Status found = find_file(disk_.image(), name, &entry); found.failed())
        return found;
    std::vector<Location> blocks;
    std::vector<uint8_t> data;
    if (const Status followed = follow_chain(disk_.image(), entry.start, &blocks, &data); followed.failed())
        return followed;
    std::optional<uint16_t> start;
    // Fewer than three bytes left cannot hold an address and a count, so they end the loop without
    // an error.
    for (std::size_t at = 0; at + 3 <= data.size();) {
        const auto address = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        const std::size_t count = data[at + 2];
        if (at + 3 + count > data.size())
            return {record_not_present, 0, 0};
        for (std::size_t i = 0; i < count; ++i)
            memory_.write(static_cast<uint16_t>(address + i), data[at + 3 + i]);
        // Later records may load anywhere; the first one alone decides where the code starts.
        if (!start)
            start = address;
        // Steps over the address, count, data and check byte: a count of 16 moves on by 20. If the
        // very last check byte is absent, the loop simply ends.
        at += 3 + count + 1;
    }
    if (!start)
        return {record_not_present, 0, 0};
    // Set after the whole file has been loaded, so a file with a cut-off record does not start,
    // although its earlier records are already in memory.
    execution_ = start;
    return {};
}

// The 1581's partitions: "/" alone goes back to the root, "/NAME" enters
// a partition as a sub-directory when it can be one, "/NAME,tslh,C"
// creates one of l + 256 h blocks from t/s. Other drives have none.
Status CommandChannel::partition(std::string_view command, std::span<const uint8_t>) {
    if (!disk_.ready())
        return {drive_not_ready, 0, 0};
    DiskImage &image = disk_.image();
    if (image.kind() != geometry::Kind::d81)
        return {syntax_error_command, 0, 0};
    std::string_view name = command.substr(1);
    // A drive number is removed only when it stands at the front. Cutting at any colon would go
    // wrong for a create command, whose four raw bytes may include that character.
    if (name == "0")
        name = {};
    else if (name.starts_with("0:") || name.starts_with(":"))
        name = without_drive(name);
    if (name.empty()) {
        image.leave_partition();
        return {partition_selected, image.low_track(), image.high_track()};
    }
    // The first comma ends the name. The raw bytes after it may contain more commas, so the rest
    // is passed on whole.
    if (const auto comma = name.find(','); comma != std::string_view::npos)
        return create_partition(name.substr(0, comma), name.substr(comma + 1));
    Entry entry;
    if (const Status found = find_file(image, name, &entry); found.failed())
        return found;
    if (!is_partition(image, entry))
        return {file_type_mismatch, 0, 0};
    // A sub-directory holds whole tracks, at least three (header, BAM and
    // directory need the first), inside the partition it is entered from.
    const int per_track = image.sectors_in(entry.start.track);
    const int first = entry.start.track;
    // With 40 sectors to a track, 120 blocks from track 20 end at 20 + 3 - 1 = 22. The zero test
    // here and the one that leads the next condition keep both divisions from dividing by zero.
    const int last = per_track > 0 ? first + entry.blocks / per_track - 1 : 0;
    if (per_track == 0 || entry.start.sector != 0 || entry.blocks % per_track != 0 || entry.blocks < 3 * per_track ||
        first < image.low_track() || last > image.high_track())
        return {partition_illegal, 0, 0};
    // The disk's own directory track must stay outside, or the sub-directory would cover the
    // root's directory.
    const int system = image.format().directory_track;
    if (system >= first && system <= last)
        return {illegal_system_track_or_sector, 0, 0};
    image.enter_partition(first, last);
    return {partition_selected, first, last};
}

Status CommandChannel::create_partition(std::string_view name, std::string_view area) {
    // Four bytes: first track and sector, length low and high; then ",C".
    if (area.size() != 6 || area.substr(4) != ",C")
        return {syntax_error, 0, 0};
    if (const Status writable = disk_.check_writable(); writable.failed())
        return writable;
    DiskImage changed = disk_.image();
    if (const Status fresh = check_new_name(changed, name); fresh.failed())
        return fresh;
    // char may be signed, so the byte goes through uint8_t first; otherwise 200 could turn into
    // -56.
    const auto byte = [&](std::size_t at) { return static_cast<int>(static_cast<uint8_t>(area[at])); };
    Entry entry;
    entry.name = std::string(name);
    entry.type_byte = static_cast<uint8_t>(closed_flag | type_cbm);
    entry.start = {byte(0), byte(1)};
    // Low byte first: 120 and 0 give 120 blocks, 0 and 1 give 256.
    entry.blocks = byte(2) | (byte(3) << 8);
    if (entry.blocks == 0)
        return {partition_illegal, 0, 0};
    std::vector<Location> blocks;
    const Status run = file_blocks(changed, entry, &blocks);
    // The whole run must be free, which keeps it off files and other partitions, and must lie
    // within the area currently entered.
    const auto unusable = [&](const Location &block) {
        return !changed.is_free(block) || block.track == changed.format().directory_track ||
               block.track < changed.low_track() || block.track > changed.high_track();
    };
    if (run.failed() || std::any_of(blocks.begin(), blocks.end(), unusable))
        return {illegal_system_track_or_sector, 0, 0};
    // Marks the run in the copy, so a directory without room for the entry leaves the disk's own
    // map as it was.
    for (const Location &block : blocks)
        changed.allocate(block);
    if (const Status added = add_entry(changed, &entry); added.failed())
        return added;
    disk_.image() = std::move(changed);
    return disk_.commit();
}

} // namespace vestrik::dos

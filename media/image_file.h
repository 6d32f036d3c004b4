// The disk image file on the host as a drive works on it: read whole when
// the disk is put in, changed afterwards only where its sectors changed, so
// that a change of several sectors reaches it whole or not at all, locked
// for one operation at a time, and watched for changes by other processes.
//
// How a change reaches the file (write):
//   - one sector (or several bytes within one page of the file): written in
//     place at once; a killed process leaves it written or not;
//   - several places: first a journal beside the image,
//     "<image>.vestrik-journal" (each place with its old and new bytes and a
//     checksum over all), synced; then the places in the image, synced; then
//     the journal is removed. Whoever locks the image next and finds a whole
//     journal whose places still hold their old or new bytes writes it again
//     (so a writer killed in the middle is finished); a torn journal, or one
//     that a later change overtook, is removed;
//   - more than half of the file, a file that does not exist yet or one of
//     another size: the whole file replaced (files/replacement.h);
//   - where no journal can be made beside the image (a directory without
//     write permission): in place, new blocks of files first and the
//     directory track last, and crash_safe() says that it was not.
// Every change ends with the file synced, except blocks written on their own
// (Sync::later: each place in place, in order, as raw block writes are):
// those are synced by sync(), the next change, or closing.
//
// Other processes see a change: this one keeps the file's identity (device,
// inode, size, modification time) as it last read or wrote it, and after
// each write moves the modification time on by a nanosecond where the clock
// has not (allowed for the file's owner and root; for others the clock's
// own step decides).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "media/disk_image.h"

namespace vestrik::media {

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Called while the lock is held by another process, after about a
    // second and then about every 100 ms, with a text naming the holder
    // ("waiting for another vestrik (pid 1234) using disk.d64"); false ends
    // the wait. Without one the wait lasts as long as the other holds it.
    using Waiting = std::function<bool(const std::string &text)>;

    enum class Lock {
        held,       // locked; the file may be read or written
        missing,    // no file at the path: nothing to lock
        unusable,   // not a regular file (problem()), or it cannot be opened (error())
        given_up,   // the waiting function ended the wait: nothing locked
    };
    enum class Problem { none, directory, not_regular, size, unreadable };
    // Opens the file at path (links followed) if it is not open yet, and
    // takes its advisory lock (flock), following a file renamed over the
    // one opened. A journal left by a killed writer is written again.
    Lock lock(const std::string &path, const Waiting &waiting);
    void unlock();
    // Unlocks and closes, after syncing what waits for it.
    void close();
    // The next lock() opens the file anew and counts it as changed.
    void forget();

    // Whether the file is another one, or changed in size or modification
    // time, since this object last read or wrote it (true before the first
    // read). Valid while locked.
    bool changed() const;

    struct Content {
        Problem problem = Problem::none;
        int error = 0;          // errno value of unreadable
        std::uint64_t size = 0; // of the file
        std::optional<DiskImage> image;
    };
    // Reads the whole file (while locked) into a disk image, whose touched
    // marks are clear. A journal that could not be written to the file
    // (read-only) is applied to what is read.
    Content read();

    // Writes what the image changed against the file's content as last read
    // or written (the image's touched sectors that differ, and the
    // error-info bytes), as the header above says, and clears the image's
    // marks. A file not there yet is made. 0, or the errno value; on failure
    // the file holds the old content or the new (and the journal, if one
    // was begun, finishes it at the next lock).
    // later: the places are blocks on their own (raw block writes), each
    // written in place; ESTALE where the file is not there or has another
    // size than as last read (nothing is written then).
    enum class Sync { now, later };
    int write(DiskImage &image, Sync sync = Sync::now);
    // Syncs writes that waited; 0 or the errno value.
    int sync();

    bool open() const { return fd_ >= 0; }
    // Whether the file may be written: opened for writing, and with a write
    // bit (a file without any is protected for root too).
    bool writable() const { return writable_; }
    // Why the last lock() found the file unusable.
    Problem problem() const { return problem_; }
    int error() const { return error_; }
    // Whether the last write kept the crash promise (see the header).
    bool crash_safe() const { return crash_safe_; }
    // The file as written: the path with its links followed.
    const std::string &target() const { return target_; }

    // For crash tests: called with n before the n-th place of a journaled
    // change is written to the image (the journal lasts by then), so that a
    // test can end the process there as a kill would.
    static inline void (*before_journaled_place)(std::size_t n) = nullptr;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Identity &other) const;
    };
    struct Change {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };
    int open_target();
    bool take_lock(const Waiting &waiting);
    std::vector<Change> changes_of(const DiskImage &image) const;
    // in_place: where no temporary can be made (or the file has other
    // links), write the file in place rather than fail.
    int write_whole(const DiskImage &image, bool in_place);
    int write_journaled(const std::vector<Change> &changes);
    int write_ordered(std::vector<Change> changes);
    int write_in_place(const Change &change);
    // Applies a journal beside the image to the file (or, not writable, to
    // *bytes); removes one that is torn or overtaken.
    void replay_journal(std::vector<std::uint8_t> *bytes);
    std::string journal_path() const { return target_ + ".vestrik-journal"; }
    void note_written(const Identity &before);
    void note_permissions(const struct stat &info);

    std::string path_;
    std::string target_;
    int fd_ = -1;
    bool opened_for_writing_ = false;
    bool writable_ = false;
    bool locked_ = false;
    bool unsynced_ = false;
    bool crash_safe_ = true;
    Problem problem_ = Problem::none;
    int error_ = 0;
    std::pair<dev_t, ino_t> opened_{}; // the file fd_ is open on
    std::optional<Identity> seen_;  // the file as last read or written
    std::optional<Identity> now_;   // the file as found when locked
    std::vector<std::uint8_t> content_; // its content then
};

} // namespace vestrik::media

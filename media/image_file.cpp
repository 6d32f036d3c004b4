#include "media/image_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/lock_holder.h"
#include "files/replacement.h"

namespace vestrik::media {

namespace {

// Bytes within one page reach the file in one step even when the writer is
// killed; a longer write can stop between pages.
constexpr std::uint64_t page_size = 4096;

constexpr std::array<char, 8> journal_magic{'V', 'S', 'T', 'J', 'R', 'N', 'L', '1'};
constexpr std::array<char, 4> journal_end{'E', 'N', 'D', '.'};
constexpr std::size_t journal_header = journal_magic.size() + 8;
constexpr std::size_t entry_header = 8 + 4 + 4 + 4;
constexpr std::size_t journal_trailer = 4 + journal_end.size();

std::uint32_t crc32(const std::uint8_t *bytes, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put(std::vector<std::uint8_t> *out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get(const std::uint8_t *in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

// done (when given) counts what reached the file, also on failure.
bool write_at(int fd, const std::uint8_t *bytes, std::size_t size, std::uint64_t offset, std::size_t *done_out = nullptr) {
    if (done_out)
        *done_out = 0;
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
        if (done_out)
            *done_out += static_cast<std::size_t>(done);
    }
    return true;
}

bool read_at(int fd, std::uint8_t *bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t done = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO; // the file ended before its size: changed while read
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

// The file a symbolic link points at, so that a whole-file replacement and
// the journal belong to the image itself rather than to the link.
std::string resolved(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

} // namespace

bool ImageFile::Identity::operator==(const Identity &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

int ImageFile::open_target() {
    problem_ = Problem::none;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; the checks
    // below turn away anything but a regular file.
    int fd = ::open(target_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    opened_for_writing_ = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        if (error_ == EISDIR)
            problem_ = Problem::directory;
        return error_;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = errno;
        ::close(fd);
        return error_;
    }
    if (!S_ISREG(info.st_mode)) {
        problem_ = S_ISDIR(info.st_mode) ? Problem::directory : Problem::not_regular;
        error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return error_;
    }
    fd_ = fd;
    opened_ = {info.st_dev, info.st_ino};
    note_permissions(info);
    return 0;
}

bool ImageFile::take_lock(const Waiting &waiting) {
    using clock = std::chrono::steady_clock;
    // Another drive holds an image for one operation, milliseconds as a
    // rule: poll briefly, then less often.
    auto pause = std::chrono::microseconds(200);
    auto next_notice = clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // No locks on this file system (ENOLCK): nothing to wait for.
            return true;
        }
        if (clock::now() >= next_notice) {
            const auto holder = files::lock_holder(fd_);
            // No holder listed: it has just let go, and the lock is free.
            if (!holder && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return true;
            }
            if (waiting && !waiting("waiting for " + files::holder_text(holder) + " using " + path_))
                return false;
            next_notice = clock::now() + std::chrono::milliseconds(100);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

ImageFile::Lock ImageFile::lock(const std::string &path, const Waiting &waiting) {
    if (path != path_) {
        close();
        path_ = path;
        target_ = resolved(path);
    }
    if (locked_ && fd_ >= 0)
        return Lock::held;
    for (;;) {
        if (fd_ < 0) {
            // A file made at the name since it was last resolved.
            target_ = resolved(path_);
            if (const int error = open_target(); error != 0)
                return error == ENOENT || error == ENOTDIR ? Lock::missing : Lock::unusable;
        }
        if (!take_lock(waiting))
            return Lock::given_up;
        struct stat named {};
        if (::stat(target_.c_str(), &named) == 0 && named.st_dev == opened_.first && named.st_ino == opened_.second) {
            now_ = Identity{named.st_dev, named.st_ino, named.st_size, named.st_mtim};
            break;
        }
        // Another writer put a new file in place while this one waited (or
        // removed it): lock the one that is there now.
        ::close(fd_);
        fd_ = -1;
        locked_ = false;
    }
    // A journal comes from a writer killed before it finished; looked for
    // when the file changed since it was last seen (or not seen yet), which
    // a killed writer's journal leaves it: its places are written first. One
    // left with the image untouched is either overtaken by the next change
    // of its places, or a whole change that still fits when it is found.
    if (writable_ && changed())
        replay_journal(nullptr);
    return Lock::held;
}

void ImageFile::unlock() {
    if (locked_ && fd_ >= 0)
        (void)::flock(fd_, LOCK_UN);
    locked_ = false;
}

void ImageFile::close() {
    (void)sync();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    locked_ = false;
    opened_for_writing_ = false;
    writable_ = false;
    seen_.reset();
    now_.reset();
    content_.clear();
}

void ImageFile::forget() { seen_.reset(); }

bool ImageFile::changed() const { return !seen_ || !now_ || !(*seen_ == *now_); }

ImageFile::Content ImageFile::read() {
    Content content;
    if (fd_ < 0) {
        content.problem = Problem::unreadable;
        content.error = ENOENT;
        return content;
    }
    if (writable_)
        replay_journal(nullptr);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        content.problem = Problem::unreadable;
        content.error = errno;
        return content;
    }
    note_permissions(info);
    content.size = static_cast<std::uint64_t>(info.st_size);
    if (!geometry::layout_for_size(static_cast<std::size_t>(info.st_size))) {
        content.problem = Problem::size;
        return content;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (!read_at(fd_, bytes.data(), bytes.size(), 0)) {
        content.problem = Problem::unreadable;
        content.error = errno;
        return content;
    }
    if (!writable_)
        replay_journal(&bytes);
    content_ = bytes;
    now_ = Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    seen_ = now_;
    content.image = DiskImage::from_bytes(std::move(bytes));
    return content;
}

std::vector<ImageFile::Change> ImageFile::changes_of(const DiskImage &image) const {
    std::vector<Change> changes;
    const std::vector<std::uint8_t> &bytes = image.bytes();
    const auto add = [&](std::size_t from, std::size_t to) {
        // Neighbouring places become one write.
        if (!changes.empty() && changes.back().offset + changes.back().bytes.size() == from) {
            changes.back().bytes.insert(changes.back().bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(to));
            return;
        }
        changes.push_back({from, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                           bytes.begin() + static_cast<std::ptrdiff_t>(to))});
    };
    const int sectors = image.total_sectors();
    for (int index = 0; index < sectors; ++index) {
        if (!image.touched(index))
            continue;
        const std::size_t at = static_cast<std::size_t>(index) * sector_size;
        if (std::memcmp(bytes.data() + at, content_.data() + at, sector_size) != 0)
            add(at, at + sector_size);
    }
    if (image.errors_touched()) {
        // The error-info bytes: from the first that differs to the last.
        const std::size_t start = static_cast<std::size_t>(sectors) * sector_size;
        std::size_t first = bytes.size(), last = start;
        for (std::size_t i = start; i < bytes.size(); ++i)
            if (bytes[i] != content_[i]) {
                first = std::min(first, i);
                last = i + 1;
            }
        if (first < last)
            add(first, last);
    }
    return changes;
}

int ImageFile::write(DiskImage &image, Sync sync) {
    crash_safe_ = true;
    const std::vector<std::uint8_t> &bytes = image.bytes();
    int error = 0;
    if (sync == Sync::later) {
        // Blocks of their own, each whole or not written, in order; never a
        // new file, nor one of another size put there meanwhile.
        if (fd_ < 0 || bytes.size() != content_.size())
            return ESTALE;
        const Identity before = now_.value_or(Identity{});
        const std::vector<Change> changes = changes_of(image);
        for (const Change &change : changes) {
            if ((error = write_in_place(change)) != 0)
                return error;
            std::copy(change.bytes.begin(), change.bytes.end(),
                      content_.begin() + static_cast<std::ptrdiff_t>(change.offset));
        }
        if (!changes.empty())
            note_written(before);
        image.clear_touched();
        return 0;
    }
    if (fd_ < 0 || bytes.size() != content_.size()) {
        // A new file, or a disk of another size in its place.
        error = write_whole(image, true);
    } else {
        const std::vector<Change> changes = changes_of(image);
        std::uint64_t total = 0;
        for (const Change &change : changes)
            total += change.bytes.size();
        const Identity before = now_.value_or(Identity{});
        if (changes.empty()) {
            error = 0;
        } else if (changes.size() == 1 &&
                   changes[0].offset / page_size == (changes[0].offset + changes[0].bytes.size() - 1) / page_size) {
            error = write_in_place(changes[0]);
        } else if (total * 2 > content_.size() && write_whole(image, false) == 0) {
            image.clear_touched();
            return 0;
        } else {
            error = write_journaled(changes);
        }
        if (error != 0)
            return error;
        for (const Change &change : changes)
            std::copy(change.bytes.begin(), change.bytes.end(),
                      content_.begin() + static_cast<std::ptrdiff_t>(change.offset));
        if (!changes.empty())
            note_written(before);
    }
    if (error != 0)
        return error;
    image.clear_touched();
    return sync == Sync::now ? this->sync() : 0;
}

int ImageFile::sync() {
    if (!unsynced_ || fd_ < 0)
        return 0;
    if (::fdatasync(fd_) != 0)
        return errno;
    unsynced_ = false;
    return 0;
}

int ImageFile::write_in_place(const Change &change) {
    if (!write_at(fd_, change.bytes.data(), change.bytes.size(), change.offset))
        return errno;
    unsynced_ = true;
    return 0;
}

int ImageFile::write_whole(const DiskImage &image, bool in_place) {
    files::Replacement out;
    files::Options options;
    options.in_place = in_place;
    if (int error = out.begin(target_.c_str(), options); error != 0)
        return error;
    const std::vector<std::uint8_t> &bytes = image.bytes();
    if (int error = out.write(bytes.data(), bytes.size()); error != 0)
        return error;
    if (int error = out.commit(); error != 0)
        return error;
    crash_safe_ = out.crash_safe();
    content_ = bytes;
    unsynced_ = false;
    // The new file has the name now; the old one, closed here, takes its
    // lock with it, and waiters find the new file when they get the lock.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    locked_ = false;
    struct stat info {};
    if (open_target() == 0) {
        locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (::fstat(fd_, &info) != 0)
            info = {};
    } else if (::stat(target_.c_str(), &info) != 0) {
        info = {};
    }
    now_ = Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    seen_ = now_;
    return 0;
}

int ImageFile::write_journaled(const std::vector<Change> &changes) {
    std::vector<std::uint8_t> journal(journal_magic.begin(), journal_magic.end());
    put(&journal, changes.size(), 4);
    put(&journal, 0, 4);
    for (const Change &change : changes) {
        put(&journal, change.offset, 8);
        put(&journal, change.bytes.size(), 4);
        put(&journal, crc32(content_.data() + change.offset, change.bytes.size()), 4);
        put(&journal, crc32(change.bytes.data(), change.bytes.size()), 4);
        journal.insert(journal.end(), change.bytes.begin(), change.bytes.end());
    }
    put(&journal, crc32(journal.data(), journal.size()), 4);
    journal.insert(journal.end(), journal_end.begin(), journal_end.end());

    // Whatever is at the journal's name now is stale (a journal that could
    // be written again was, when the lock was taken) or not ours: a new one
    // is made in its place and nothing is ever written through a link.
    const std::string name = journal_path();
    (void)::unlink(name.c_str());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return write_ordered(changes);
    const bool written = write_at(fd, journal.data(), journal.size(), 0) && ::fdatasync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(name.c_str());
        return error;
    }
    // The journal must last before the image changes.
    (void)files::sync_directory_of(name.c_str());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (before_journaled_place)
            before_journaled_place(i);
        std::size_t done = 0;
        if (!write_at(fd_, changes[i].bytes.data(), changes[i].bytes.size(), changes[i].offset, &done)) {
            // Reported as failed, so back to the old bytes of what was
            // written; if that fails too, the journal stays and the next lock
            // finishes the change instead.
            const int failed = errno;
            bool undone = true;
            for (std::size_t j = 0; j < i + (done > 0 ? 1 : 0) && undone; ++j)
                undone = write_at(fd_, content_.data() + changes[j].offset, changes[j].bytes.size(), changes[j].offset);
            if (undone && ::fdatasync(fd_) == 0)
                ::unlink(name.c_str());
            return failed;
        }
    }
    if (::fdatasync(fd_) != 0)
        return errno;
    unsynced_ = false;
    // Should the removal itself not last (power lost), the journal found
    // later repeats what the image holds already, or a later change
    // overtook it and it is dropped.
    ::unlink(name.c_str());
    return 0;
}

int ImageFile::write_ordered(std::vector<Change> changes) {
    crash_safe_ = false;
    // Without a journal a change cannot be whole: written so that what an
    // interrupted one leaves is what validation repairs. New blocks of files
    // first (free on the disk as it is), the directory track's sectors last.
    const std::optional<DiskImage> old = DiskImage::from_bytes(content_);
    const auto rank = [&](const Change &change) {
        if (!old || change.offset >= static_cast<std::uint64_t>(old->total_sectors()) * sector_size)
            return 1;
        const int index = static_cast<int>(change.offset / sector_size);
        for (int track = 1; track <= old->tracks(); ++track)
            if (index < old->geometry().first_index(track + 1)) {
                const Location where{track, index - old->geometry().first_index(track)};
                if (track == old->format().directory_track)
                    return 2;
                return old->is_free(where) ? 0 : 1;
            }
        return 1;
    };
    std::stable_sort(changes.begin(), changes.end(),
                     [&](const Change &a, const Change &b) { return rank(a) < rank(b); });
    for (const Change &change : changes)
        if (!write_at(fd_, change.bytes.data(), change.bytes.size(), change.offset))
            return errno;
    unsynced_ = true;
    return 0;
}

void ImageFile::note_permissions(const struct stat &info) {
    // A file without any write bit is protected for everyone: opening it for
    // writing would pass for root, who many hardware users are. Checked at
    // every read, since the file stays open between them.
    writable_ = opened_for_writing_ && (info.st_mode & 0222) != 0 && ::access(target_.c_str(), W_OK) == 0;
}

void ImageFile::note_written(const Identity &before) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return;
    Identity after{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (after == before) {
        // The clock has not moved since the last change: move the time on,
        // so that a process that read the file before sees the change.
        timespec times[2]{{0, UTIME_OMIT}, {}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        const timespec &old = before.modified;
        if (times[1].tv_sec < old.tv_sec || (times[1].tv_sec == old.tv_sec && times[1].tv_nsec <= old.tv_nsec)) {
            times[1] = old;
            if (++times[1].tv_nsec >= 1000000000L) {
                times[1].tv_nsec = 0;
                ++times[1].tv_sec;
            }
        }
        if (::futimens(fd_, times) == 0 && ::fstat(fd_, &info) == 0)
            after.modified = info.st_mtim;
    }
    now_ = after;
    seen_ = after;
}

void ImageFile::replay_journal(std::vector<std::uint8_t> *bytes) {
    const std::string name = journal_path();
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {}, image {};
    std::vector<std::uint8_t> journal;
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fstat(fd_, &image) == 0;
    const auto file_size = static_cast<std::uint64_t>(image.st_size);
    // A journal holds each place once: never more than the image, twice over.
    whole = whole && static_cast<std::uint64_t>(info.st_size) <= 2 * file_size + 65536 &&
            static_cast<std::size_t>(info.st_size) >= journal_header + journal_trailer;
    if (whole) {
        journal.resize(static_cast<std::size_t>(info.st_size));
        whole = read_at(fd, journal.data(), journal.size(), 0);
    }
    ::close(fd);
    const std::size_t body = journal.size() - std::min(journal.size(), journal_trailer);
    whole = whole && std::equal(journal_magic.begin(), journal_magic.end(), journal.begin()) &&
            std::equal(journal_end.begin(), journal_end.end(), journal.end() - journal_end.size()) &&
            get(journal.data() + body, 4) == crc32(journal.data(), body);
    struct Entry {
        std::uint64_t offset;
        std::size_t length;
        std::uint32_t old_crc;
        const std::uint8_t *bytes;
    };
    std::vector<Entry> entries;
    if (whole) {
        const std::uint64_t count = get(journal.data() + journal_magic.size(), 4);
        std::size_t at = journal_header;
        for (std::uint64_t i = 0; i < count && whole; ++i) {
            if (at + entry_header > body) {
                whole = false;
                break;
            }
            const std::uint64_t offset = get(journal.data() + at, 8);
            const std::size_t length = get(journal.data() + at + 8, 4);
            const auto old_crc = static_cast<std::uint32_t>(get(journal.data() + at + 12, 4));
            at += entry_header;
            whole = length > 0 && at + length <= body && offset <= file_size && length <= file_size - offset;
            if (whole)
                entries.push_back({offset, length, old_crc, journal.data() + at});
            at += length;
        }
        whole = whole && at == body;
    }
    // Each place must still hold its old bytes or the new ones: otherwise a
    // later change overtook the journal.
    bool pending = false;
    for (const Entry &entry : entries) {
        std::vector<std::uint8_t> current(entry.length);
        if (bytes)
            std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(entry.offset), entry.length, current.begin());
        else if (!read_at(fd_, current.data(), entry.length, entry.offset)) {
            whole = false;
            break;
        }
        const bool is_new = std::equal(current.begin(), current.end(), entry.bytes);
        if (!is_new && crc32(current.data(), current.size()) != entry.old_crc) {
            whole = false;
            break;
        }
        pending = pending || !is_new;
    }
    if (!whole) {
        // Torn (its writer never reached the image) or overtaken.
        if (writable_)
            ::unlink(name.c_str());
        return;
    }
    if (bytes) {
        // Not ours to write: the disk is read as the change left it.
        for (const Entry &entry : entries)
            std::copy_n(entry.bytes, entry.length, bytes->begin() + static_cast<std::ptrdiff_t>(entry.offset));
        return;
    }
    if (pending) {
        for (const Entry &entry : entries)
            if (!write_at(fd_, entry.bytes, entry.length, entry.offset))
                return;
        if (::fdatasync(fd_) != 0)
            return;
        if (::fstat(fd_, &image) == 0)
            now_ = Identity{image.st_dev, image.st_ino, image.st_size, image.st_mtim};
        // Whatever was read before is older than this.
        seen_.reset();
    }
    ::unlink(name.c_str());
}

} // namespace vestrik::media

// Replacing the whole content of a file so that whatever happens on the way
// (a crash, a kill, a full disk) the file holds either its old content or
// the complete new one. The one routine the configuration store, the
// virtual drive and the tool write their files with.
//
//   vestrik::files::Replacement out;
//   if (const int error = out.begin(path); error != 0) { ... nothing changed; errno value }
//   out.write(bytes, size); ...                 (as often as needed; errno value or 0)
//   if (const int error = out.commit(); error != 0) { ... the file keeps its old content }
//   if (!out.crash_safe()) { ... tell the user: written in place }
//
// Nothing here allocates from the heap or throws: every failure comes back
// as an errno value (0 = success), also when memory is short. Paths are
// limited to PATH_MAX bytes (ENAMETOOLONG beyond). One Replacement is used
// by one thread at a time.
//
// begin(path), case by case (the first that applies):
//   - path null or ""                           EINVAL
//   - path a chain of symbolic links            followed to the file it ends
//                                               at (the target), which is
//                                               replaced; the links stay. A
//                                               dangling link gets its target
//                                               created. More than 40 links:
//                                               ELOOP
//   - target a directory                        EISDIR
//   - target another non-regular file (device,
//     FIFO, socket)                             EINVAL: such files are written
//                                               through by the caller, never
//                                               replaced
//   - target exists and the effective user may
//     not write it (as cp decides: root may,
//     except on a read-only file system)        EACCES (or EROFS); nothing is
//                                               made
//   - target has more than one hard link        written in place (method
//                                               in_place, reason hard_link):
//                                               every name keeps seeing the
//                                               same file; not crash-safe
//   - a temporary file can be made in the
//     target's directory                        method unnamed (O_TMPFILE: a
//                                               kill leaves nothing behind)
//                                               or, where the file system
//                                               has no unnamed files, named:
//                                               "<target>.vestrik-<pid>-XXXXXX"
//                                               (pid = the writer's)
//   - no temporary can be made there (EACCES,
//     EPERM) but the target exists              written in place (reason
//                                               no_temporary); not crash-safe
//   - no temporary can be made, no target       that error (EACCES, ENOSPC,
//                                               EROFS, ...)
// Before a temporary is made, named temporaries of this target that a dead
// process left (its pid no longer runs) are removed. A replacement gets the
// permission bits of the file it replaces and, as far as the process may
// set them, its owner and group; a new file gets 0666 less the umask. In
// place the file keeps all of them; it is emptied at the first write (or at
// commit), never at begin, so a replacement abandoned before writing leaves
// it whole.
//
// write(bytes, size): appends; the errno value of a failed write (EFBIG,
// ENOSPC, EIO, ...). Nothing reaches the target before commit, except in
// place.
//
// commit(): syncs the content, puts it at the target in one step (unnamed:
// linked in under a named temporary, then renamed over the target; named:
// renamed over it; in place: cut to the length written), then syncs the
// directory. 0 when the target holds the new content. On failure the target
// keeps its old content (in place: whatever was written) and the
// replacement stays open with its content, so that the caller may keep_as()
// it or abandon() it.
//
// keep_as(name): puts the content written so far, synced, at name (which
// it replaces; in the same file system as the target) instead of at the
// target, and ends the replacement: for "what was written goes to
// <file>.partial". In place there is nothing to move: 0, and where() is the
// target. where() then names the file that holds the content.
//
// abandon() (and the destructor): ends an open replacement, removing its
// temporary; the target keeps its old content (in place: what was written).
//
// temporary_name(): the name of the named temporary while there is one, ""
// otherwise; a fixed buffer, so that a signal handler may unlink() it
// before the process ends.
#pragma once

#include <climits>
#include <cstddef>

namespace vestrik::files {

enum class Method {
    none,     // not begun, or ended
    unnamed,  // an O_TMPFILE file in the target's directory
    named,    // "<target>.vestrik-<pid>-XXXXXX" beside the target
    in_place, // the target itself: not crash-safe
};

enum class InPlaceReason {
    none,
    hard_link,    // the target has other names that must keep seeing it
    no_temporary, // the directory takes no new file (permission)
};

struct Options {
    // false: never an O_TMPFILE file (tests of the named temporary).
    bool unnamed = true;
    // false: where the file would be written in place, begin() fails
    // instead (EMLINK for a hard link, the directory's error otherwise).
    bool in_place = true;
};

class Replacement {
public:
    Replacement() noexcept = default;
    ~Replacement() { abandon(); }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    int begin(const char *path, Options options = {}) noexcept;
    int write(const void *bytes, std::size_t size) noexcept;
    int commit() noexcept;
    int keep_as(const char *name) noexcept;
    void abandon() noexcept;

    Method method() const noexcept { return method_; }
    InPlaceReason in_place_reason() const noexcept { return reason_; }
    // False when the target is (or was) written in place.
    bool crash_safe() const noexcept { return reason_ == InPlaceReason::none; }
    // The file replaced: the path given with its links followed. "" before
    // begin.
    const char *target() const noexcept { return target_; }
    const char *temporary_name() const noexcept { return temporary_; }
    const char *where() const noexcept { return where_; }
    // The descriptor written to, -1 when none is open.
    int descriptor() const noexcept { return fd_; }
    // Bytes written so far.
    unsigned long long size() const noexcept { return written_; }

private:
    int start_in_place(bool hard_link) noexcept;
    int make_temporary(const Options &options) noexcept;
    int link_unnamed(char *name) noexcept;
    int move_to(const char *name) noexcept;
    int sync_all() noexcept;
    void close_descriptor() noexcept;

    Method method_ = Method::none;
    InPlaceReason reason_ = InPlaceReason::none;
    int fd_ = -1;
    bool emptied_ = false;
    unsigned long long written_ = 0;
    char target_[PATH_MAX] = {};
    char temporary_[PATH_MAX] = {};
    char where_[PATH_MAX] = {};
};

// Syncs the directory that holds path, so that a rename or a new name in it
// lasts; nothing is allocated. 0 or the errno value (EINVAL and EROFS of
// file systems that take no directory sync count as 0).
int sync_directory_of(const char *path) noexcept;

// Removes the named temporaries of target ("<target>.vestrik-<pid>-XXXXXX")
// whose writer no longer runs; returns how many. begin() does this itself.
int remove_stale_temporaries(const char *target) noexcept;

} // namespace vestrik::files

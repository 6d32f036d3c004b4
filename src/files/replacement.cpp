#include "files/replacement.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::files {
namespace {

constexpr int link_hops = 40; // as the kernel allows before ELOOP
constexpr const char *temporary_tag = ".vestrik-";
constexpr std::size_t random_letters = 6;
constexpr int name_attempts = 100;

// Copies the pieces into out (PATH_MAX bytes); ENAMETOOLONG when they do
// not fit.
int join(char *out, const char *first, const char *second = "", const char *third = "") noexcept {
    const int length = std::snprintf(out, PATH_MAX, "%s%s%s", first, second, third);
    return length < 0 || length >= PATH_MAX ? ENAMETOOLONG : 0;
}

// The directory part of path ("." for a bare name, "/" at the root).
void directory_of(const char *path, char *out) noexcept {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(out, ".");
        return;
    }
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(out, path, length);
    out[length] = '\0';
}

const char *base_name(const char *path) noexcept {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The file a chain of symbolic links at path ends at; path itself when it
// is no link or does not exist.
int follow_links(const char *path, char *out) noexcept {
    if (const int error = join(out, path); error != 0) {
        return error;
    }
    for (int hop = 0; hop <= link_hops; ++hop) {
        struct stat info {};
        if (::lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (hop == link_hops) {
            return ELOOP;
        }
        char link[PATH_MAX];
        const ssize_t length = ::readlink(out, link, sizeof link - 1);
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= sizeof link - 1) {
            return ENAMETOOLONG;
        }
        link[length] = '\0';
        char next[PATH_MAX];
        if (link[0] == '/') {
            std::strcpy(next, link);
        } else {
            char directory[PATH_MAX];
            directory_of(out, directory);
            if (const int error = join(next, directory, "/", link); error != 0) {
                return error;
            }
        }
        std::strcpy(out, next);
    }
    return ELOOP;
}

// A name for a temporary beside target that names this process:
// "<target>.vestrik-<pid>-XXXXXX".
int temporary_name_for(const char *target, char *out) noexcept {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char noise[random_letters] = {};
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        static unsigned counter = 0;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^ (++counter * 2654435761UL);
        for (unsigned char &byte : noise) {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005UL + 1442695040888963407UL;
            mixed ^= mixed >> 29;
        }
    }
    char suffix[random_letters + 1];
    for (std::size_t i = 0; i < random_letters; ++i) {
        suffix[i] = letters[noise[i] % (sizeof letters - 1)];
    }
    suffix[random_letters] = '\0';
    const int length = std::snprintf(out, PATH_MAX, "%s%s%ld-%s", target, temporary_tag,
                                     static_cast<long>(::getpid()), suffix);
    return length < 0 || length >= PATH_MAX ? ENAMETOOLONG : 0;
}

// A new file of its own name beside target; the descriptor, or -1 with
// errno set. O_EXCL: never what another process made or a link put there.
int create_named(const char *target, char *name) noexcept {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        if (const int error = temporary_name_for(target, name); error != 0) {
            errno = error;
            return -1;
        }
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool unnamed_files_linkable() noexcept { return ::access("/proc/self/fd", X_OK) == 0; }

bool no_unnamed_files(int error) noexcept {
    // Kernels and file systems without O_TMPFILE answer one of these.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int write_all(int fd, const unsigned char *bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written == 0 ? EIO : errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The replacement keeps owner, group and permissions of the file it
// replaces, as far as this process may set them, so that a private file
// does not become readable by others. The owner goes first: a change of
// owner clears the set-id bits.
void take_over_attributes(int fd, const struct stat &original) noexcept {
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
    }
    (void)::fchmod(fd, original.st_mode & 07777);
}

} // namespace

int sync_directory_of(const char *path) noexcept {
    if (path == nullptr || std::strlen(path) >= PATH_MAX) {
        return EINVAL;
    }
    char directory[PATH_MAX];
    directory_of(path, directory);
    const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return result;
}

int remove_stale_temporaries(const char *target) noexcept {
    if (target == nullptr || std::strlen(target) >= PATH_MAX) {
        return 0;
    }
    char directory[PATH_MAX];
    directory_of(target, directory);
    char prefix[PATH_MAX];
    if (join(prefix, base_name(target), temporary_tag) != 0) {
        return 0;
    }
    const std::size_t prefix_length = std::strlen(prefix);
    DIR *listing = ::opendir(directory);
    if (listing == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, prefix, prefix_length) != 0) {
            continue;
        }
        const char *at = name + prefix_length;
        long pid = 0;
        const char *digits = at;
        for (; *at >= '0' && *at <= '9' && pid < 1000000000L; ++at) {
            pid = pid * 10 + (*at - '0');
        }
        if (at == digits || *at != '-' || std::strlen(at + 1) != random_letters || pid <= 0 ||
            pid == static_cast<long>(::getpid())) {
            continue;
        }
        // A writer that still runs may be about to rename it.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        if (::unlinkat(::dirfd(listing), name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

int Replacement::begin(const char *path, Options options) noexcept {
    abandon();
    reason_ = InPlaceReason::none;
    written_ = 0;
    emptied_ = false;
    target_[0] = where_[0] = temporary_[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        return EINVAL;
    }
    if (const int error = follow_links(path, target_); error != 0) {
        target_[0] = '\0';
        return error;
    }
    struct stat original {};
    const bool exists = ::stat(target_, &original) == 0;
    if (!exists && errno != ENOENT) {
        return errno;
    }
    if (exists) {
        if (S_ISDIR(original.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(original.st_mode)) {
            return EINVAL;
        }
        // As cp decides: the permission bits for an ordinary user, none but
        // a read-only file system for root.
        if (::faccessat(AT_FDCWD, target_, W_OK, AT_EACCESS) != 0) {
            return errno;
        }
        if (original.st_nlink > 1) {
            return options.in_place ? start_in_place(true) : EMLINK;
        }
    }
    (void)remove_stale_temporaries(target_);
    const int error = make_temporary(options);
    if (error == 0) {
        if (exists) {
            take_over_attributes(fd_, original);
        }
        return 0;
    }
    if (exists && options.in_place && (error == EACCES || error == EPERM)) {
        return start_in_place(false);
    }
    return error;
}

int Replacement::start_in_place(bool hard_link) noexcept {
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, the
    // open must not wait for a reader.
    const int fd = ::open(target_, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    method_ = Method::in_place;
    reason_ = hard_link ? InPlaceReason::hard_link : InPlaceReason::no_temporary;
    return 0;
}

int Replacement::make_temporary(const Options &options) noexcept {
    char directory[PATH_MAX];
    directory_of(target_, directory);
    if (options.unnamed && unnamed_files_linkable()) {
        const int fd = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            method_ = Method::unnamed;
            return 0;
        }
        if (!no_unnamed_files(errno)) {
            return errno;
        }
    }
    const int fd = create_named(target_, temporary_);
    if (fd < 0) {
        const int error = errno;
        temporary_[0] = '\0';
        return error;
    }
    fd_ = fd;
    method_ = Method::named;
    return 0;
}

int Replacement::write(const void *bytes, std::size_t size) noexcept {
    if (method_ == Method::none || fd_ < 0) {
        return EBADF;
    }
    if (method_ == Method::in_place && !emptied_) {
        if (::ftruncate(fd_, 0) != 0) {
            return errno;
        }
        emptied_ = true;
    }
    if (size == 0) {
        return 0;
    }
    if (bytes == nullptr) {
        return EINVAL;
    }
    if (const int error = write_all(fd_, static_cast<const unsigned char *>(bytes), size); error != 0) {
        return error;
    }
    written_ += size;
    return 0;
}

int Replacement::sync_all() noexcept {
    if (fd_ < 0) {
        return 0; // synced and closed before
    }
    if (method_ == Method::in_place && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        return errno;
    }
    return ::fsync(fd_) == 0 ? 0 : errno;
}

// Gives the unnamed temporary a name beside the target (one of this
// process, so that a kill right after leaves a name the next run removes).
int Replacement::link_unnamed(char *name) noexcept {
    char descriptor_path[64];
    std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", fd_);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        if (const int error = temporary_name_for(target_, name); error != 0) {
            name[0] = '\0';
            return error;
        }
        if (::linkat(AT_FDCWD, descriptor_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
            method_ = Method::named;
            return 0;
        }
        if (errno != EEXIST) {
            const int error = errno;
            name[0] = '\0';
            return error;
        }
    }
    name[0] = '\0';
    return EEXIST;
}

void Replacement::close_descriptor() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int Replacement::commit() noexcept {
    if (method_ == Method::none) {
        return EBADF;
    }
    if (method_ == Method::in_place) {
        if (const int error = sync_all(); error != 0) {
            return error;
        }
        const int error = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        method_ = Method::none;
        std::strcpy(where_, target_);
        return error;
    }
    return move_to(target_);
}

int Replacement::keep_as(const char *name) noexcept {
    if (method_ == Method::in_place) {
        // The content is in the target already.
        return commit();
    }
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= PATH_MAX) {
        return method_ == Method::none ? EBADF : EINVAL;
    }
    return move_to(name);
}

// Puts the synced content of the temporary at name in one step: at every
// moment name holds its old or the new content.
int Replacement::move_to(const char *name) noexcept {
    if (method_ == Method::none) {
        return EBADF;
    }
    if (const int error = sync_all(); error != 0) {
        return error;
    }
    if (method_ == Method::unnamed) {
        if (const int error = link_unnamed(temporary_); error != 0) {
            return error;
        }
    }
    if (fd_ >= 0) {
        // A failed close may mean lost data: such a file never takes the
        // name.
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            return errno == EINTR ? EIO : errno;
        }
    }
    if (::rename(temporary_, name) != 0) {
        return errno;
    }
    temporary_[0] = '\0';
    method_ = Method::none;
    std::strcpy(where_, name);
    // The new name lasts only once the directory is synced.
    (void)sync_directory_of(name);
    return 0;
}

void Replacement::abandon() noexcept {
    close_descriptor();
    if (temporary_[0] != '\0') {
        (void)::unlink(temporary_);
        temporary_[0] = '\0';
    }
    method_ = Method::none;
}

} // namespace vestrik::files

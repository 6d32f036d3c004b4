#include "dos/disk.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::dos {

namespace {

struct FileCloser {
    void operator()(const int *fd) const {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FileCloser>;

UniqueFd open_file(const char *path, int flags, mode_t mode = 0) {
    return UniqueFd(new int(::open(path, flags | O_CLOEXEC, mode)));
}

bool write_all(int fd, const uint8_t *bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string upper(const char *name) {
    std::string text(name);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "D64" or "D80 or D82": the kinds a model takes, for messages.
std::string kinds_taken(const Model &model) {
    std::vector<std::string> names;
    for (const auto &geometry : geometry::geometries())
        if (model.takes_kind(geometry.kind) && std::find(names.begin(), names.end(), upper(geometry.name)) == names.end())
            names.push_back(upper(geometry.name));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// The file a symbolic link points at, so that the rename replaces the image
// itself rather than the link.
std::string resolved(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

} // namespace

void Disk::mount(const std::string &path, bool write_protected) {
    if (path != path_)
        forget_lock_target();
    path_ = path;
    protect_setting_ = write_protected;
    write_protected_ = write_protected;
    image_.reset();
    read_.reset();
    missing_file_ = false;
    reason_.clear();
    if (path.empty()) {
        reason_ = "no image named (set \"image\" in section [vdrive] or give a path as port text)";
        return;
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; the size
    // check below turns away anything but a regular file.
    auto fd = open_file(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (*fd < 0) {
        missing_file_ = errno == ENOENT;
        reason_ = "cannot open image " + path + ": " + std::strerror(errno);
        if (missing_file_)
            reason_ += " (formatting with N:name,id creates it)";
        return;
    }
    // Each reason says what the file is instead, so that a user who named
    // the wrong file sees it at once.
    struct stat info {};
    if (::fstat(*fd, &info) != 0) {
        reason_ = "cannot read image " + path + ": " + std::strerror(errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        reason_ = "image " + path + " is a directory, not a disk image file";
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        reason_ = "image " + path + " is not a regular file (a device, FIFO or socket), so not a disk image";
        return;
    }
    if (!geometry::layout_for_size(static_cast<std::size_t>(info.st_size))) {
        reason_ = "image " + path + " is not a D64 (35 or 40 tracks), D71, D81, D80 or D82 file: " +
                  std::to_string(info.st_size) + (info.st_size == 1 ? " byte" : " bytes") +
                  (info.st_size < 174848 ? " (too short for any of them: truncated?)" : "");
        return;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(*fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            reason_ = "cannot read image " + path + ": " +
                      (got < 0 ? std::strerror(errno) : "it ended before its size (changed while read?)");
            return;
        }
        done += static_cast<std::size_t>(got);
    }
    image_ = DiskImage::from_bytes(std::move(bytes));
    read_ = Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (chosen_ && !chosen_->takes_kind(image_->kind())) {
        const auto &drive = geometry::standard(image_->kind());
        reason_ = "image " + path + " is a " + upper(drive.name) + " disk of the " + drive.drive +
                  ", and a drive set to model " + chosen_->name + " takes " + kinds_taken(*chosen_) +
                  " (set model=" + drive.drive + ", or leave model out to let the image decide)";
        image_.reset();
        return;
    }
    // A file without any write bit is protected for everyone: access()
    // alone would pass it for root, who many hardware users are.
    if ((info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
        write_protected_ = true;
}

Status Disk::check_writable(bool any_version) const {
    if (!ready())
        return {drive_not_ready, 0, 0};
    if (write_protected_)
        return {write_protect_on, 0, 0};
    if (!any_version && !image_->version_accepted())
        return {dos_version, 0, 0};
    return {};
}

bool Disk::insert_blank() {
    if (ready())
        return true;
    if (!missing_file_ || write_protected_)
        return false;
    image_ = DiskImage::blank(geometry::standard(model().native()), false);
    return true;
}

const Model &Disk::model() const {
    if (chosen_)
        return *chosen_;
    if (image_)
        return model_for(image_->kind());
    // No disk yet: the name the image will have says which drive makes it.
    const auto dot = path_.find_last_of('.');
    const auto named = dot == std::string::npos ? std::nullopt : geometry::kind_named(path_.substr(dot + 1));
    return named ? model_for(*named) : default_model();
}

const geometry::Geometry &Disk::formatted_geometry() const {
    const geometry::Kind native = model().native();
    if (image_ && image_->kind() == native)
        return image_->geometry();
    return geometry::standard(native);
}

Status Disk::commit() {
    if (!ready())
        return {drive_not_ready, 0, 0};
    const std::string target = resolved(path_);
    struct stat info {};
    const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    // A name of our own beside the image: two processes on one image never
    // write the same temporary file, and O_EXCL never opens what a killed
    // writer left or a link someone put there.
    std::string temporary = target + ".vdrive-tmp-XXXXXX";
    bool written = false;
    {
        UniqueFd fd(new int(::mkostemp(temporary.data(), O_CLOEXEC)));
        if (*fd >= 0) {
            (void)::fchmod(*fd, mode);
            const auto &bytes = image_->bytes();
            written = write_all(*fd, bytes.data(), bytes.size()) && ::fsync(*fd) == 0;
        } else {
            temporary.clear();
        }
    }
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        // The change never reached the file: go back to what the file holds,
        // so memory and file keep telling the same story.
        const std::string keep = path_;
        mount(keep, protect_setting_);
        return {write_error_verify, 0, 0};
    }
    missing_file_ = false;
    read_ = identity_of(path_);
    // The rename itself is durable only once the directory is synced.
    auto directory = open_file(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (*directory >= 0)
        ::fsync(*directory);
    return {};
}

bool Disk::Identity::operator==(const Identity &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<Disk::Identity> Disk::identity_of(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

Disk::~Disk() {
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

void Disk::begin_operation() {
    if (operations_++ > 0 || path_.empty())
        return;
    // The image's name is resolved once per mount; the file under it is
    // kept open between operations and only locked for each, so that an
    // operation costs a few system calls.
    if (lock_target_.empty())
        lock_target_ = resolved(path_);
    // Another drive holds the image for one operation, milliseconds; past
    // the deadline the drive works on without the lock rather than hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat named {};
    for (;;) {
        if (lock_fd_ < 0)
            lock_fd_ = ::open(lock_target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (lock_fd_ < 0) {
            named = {};
            break; // no image yet: nothing to lock
        }
        while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A writer renames a new file over the image, so the file locked may
        // no longer be the image: then lock the one that is.
        struct stat held {};
        if (::fstat(lock_fd_, &held) != 0 || ::stat(lock_target_.c_str(), &named) != 0 ||
            (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    // Changed by another process since this drive last saw it: read it again.
    const std::optional<Identity> now =
        lock_fd_ >= 0 && named.st_ino != 0
            ? std::optional<Identity>(Identity{named.st_dev, named.st_ino, named.st_size, named.st_mtim})
            : identity_of(lock_target_);
    if (now != read_ && (now || ready()))
        mount(path_, protect_setting_);
}

void Disk::forget_lock_target() {
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
    lock_target_.clear();
}

void Disk::end_operation() {
    if (--operations_ > 0 || lock_fd_ < 0)
        return;
    (void)::flock(lock_fd_, LOCK_UN);
}

} // namespace vestrik::dos

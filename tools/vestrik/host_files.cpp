#include "host_files.h"

#include "failure.h"
#include "interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vestrik::tool {
namespace {

constexpr int link_hops = 40; // as the kernel allows before ELOOP

// verb is "read" or "write"; "-" is standard input or output.
[[noreturn]] void host_failure(const char *verb, const std::string &path, int error) {
    const bool reading = std::strcmp(verb, "read") == 0;
    const std::string name = path != "-" ? path : reading ? "standard input" : "standard output";
    fail(exit_host_file, format("cannot %s %s: %s", verb, name.c_str(), std::strerror(error)));
}

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Names that stand for a descriptor the process already holds: their
// content goes through that descriptor, as the shell's redirection set it up.
bool names_a_descriptor(const std::string &path) {
    return path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/", 0) == 0 || path == "/dev/stdout" ||
           path == "/dev/stderr";
}

// The descriptor a name stands for ("/dev/stdout", "/dev/fd/3"), -1 for
// none: writing through a copy of it keeps the caller's offset and append
// mode, where opening the name again would start at the file's beginning.
int descriptor_named(const std::string &path) {
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 6 ||
            path.find_first_not_of("0123456789", length) != std::string::npos)
            continue;
        return std::atoi(path.c_str() + length);
    }
    return -1;
}

// The file a chain of symbolic links ends at, also when it does not exist
// yet (a dangling link gets its target created, as redirection does).
std::string follow_links(const std::string &path) {
    std::string here = path;
    for (int hop = 0; hop < link_hops; ++hop) {
        struct stat info {};
        if (::lstat(here.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return here;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(here.c_str(), target.data(), PATH_MAX);
        if (length < 0)
            host_failure("write", path, errno);
        std::string next(target.data(), static_cast<size_t>(length));
        here = next.front() == '/' ? next : directory_of(here) + "/" + next;
    }
    host_failure("write", path, ELOOP);
}

bool write_all(int fd, const std::uint8_t *bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR && !interrupted())
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int connect_socket(const std::string &path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

InputFile::InputFile(const std::string &path) : path_(path), fd_(STDIN_FILENO) {
    if (path == "-")
        return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        host_failure("read", path, errno);
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        host_failure("read", path, EISDIR);
    }
}

InputFile::~InputFile() {
    if (fd_ != STDIN_FILENO)
        ::close(fd_);
}

size_t InputFile::read(std::uint8_t *buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, buffer + done, size - done);
        if (got == 0)
            break;
        if (got < 0) {
            // A read broken off by Ctrl-C is an interruption, not a bad file.
            check_interrupt(path_ == "-" ? "reading standard input" : "reading the host file");
            if (errno == EINTR)
                continue;
            host_failure("read", path_, errno);
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

Bytes read_host_file(const std::string &path, size_t limit, const std::string &too_much) {
    InputFile input(path);
    Bytes data;
    constexpr size_t piece = 64 * 1024;
    for (;;) {
        const size_t at = data.size();
        // One byte beyond the limit tells a file of exactly limit bytes from
        // a longer one.
        const size_t want = std::min(piece, limit + 1 - at);
        data.resize(at + want);
        const size_t got = input.read(data.data() + at, want);
        data.resize(at + got);
        if (data.size() > limit)
            fail(exit_usage, format("%s holds more than %s", path == "-" ? "standard input" : path.c_str(),
                                    too_much.c_str()));
        if (got < want)
            return data;
    }
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    if (const int named = descriptor_named(path); named >= 0) {
        fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            host_failure("write", path, errno);
        owned_ = true;
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            host_failure("write", path, EISDIR);
        if (!S_ISREG(info.st_mode) || names_a_descriptor(path)) {
            // Devices, pipes and sockets are written through, never replaced.
            fd_ = S_ISSOCK(info.st_mode) ? connect_socket(path)
                                         : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                host_failure("write", path, errno);
            owned_ = true;
            return;
        }
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real)
            host_failure("write", path, errno);
        target_ = real.get();
    } else if (errno == ENOENT) {
        target_ = follow_links(path);
        // The replacement keeps the mode a new file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        info.st_mode = 0666 & ~mask;
    } else {
        host_failure("write", path, errno);
    }
    // A name of our own beside the target: O_EXCL never opens what another
    // process made or a link put there, and the rename stays in one file
    // system.
    std::string name = target_ + ".vestrik-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        host_failure("write", path, errno);
    temporary_ = name;
    owned_ = true;
    kept_.set(temporary_, target_ + ".partial");
    (void)::fchmod(fd_, info.st_mode & 07777);
}

OutputFile::~OutputFile() {
    kept_.clear();
    if (owned_ && fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

void OutputFile::give_up(const std::string &what) {
    const int error = errno;
    if (owned_ && fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    kept_.clear();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    host_failure(what.c_str(), path_, error);
}

void OutputFile::write(const std::uint8_t *bytes, size_t size) {
    if (fd_ < 0)
        return;
    // Text the command printed before goes out first.
    if (fd_ == STDOUT_FILENO)
        std::fflush(stdout);
    if (size > 0 && !write_all(fd_, bytes, size))
        give_up("write");
}

void OutputFile::commit() {
    if (fd_ < 0)
        return;
    if (temporary_.empty()) {
        // A pipe or terminal takes no fsync; a device whose driver refuses
        // it has taken the bytes all the same.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            give_up("write");
        return;
    }
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        give_up("write");
    }
    fd_ = -1;
    kept_.clear();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        give_up("write");
    temporary_.clear();
    // The new name is durable only once the directory is synced.
    const int directory = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

std::string OutputFile::keep_partial() {
    if (temporary_.empty())
        return path_ == "-" ? "standard output" : path_;
    const std::string partial = target_ + ".partial";
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    kept_.clear();
    // rename replaces a link at the name itself, never what it points to.
    std::string kept = ::rename(temporary_.c_str(), partial.c_str()) == 0 ? partial : temporary_;
    temporary_.clear();
    return kept;
}

void write_host_file(const std::string &path, const Bytes &data) {
    OutputFile output(path);
    output.write(data);
    output.commit();
}

} // namespace vestrik::tool

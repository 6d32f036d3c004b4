/*
 * Reads host files in bounded pieces and sends command output along one of two routes. An output
 * is either a descriptor written through at once, held in fd_, or a Replacement that gathers the
 * content until commit(). The constructor picks the route, and write(), commit() and
 * keep_partial() branch on which of the two is set. An output is opened, written, then ended by
 * commit() or, after a failure, by keep_partial(). System errors become exceptions in
 * host_failure(), and an output that fails once open is emptied by give_up() first.
 */
#include "host_files.h"

#include "failure.h"
#include "interrupt.h"

#include <iostream>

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

// verb is "read" or "write"; "-" is standard input or output.
[[noreturn]] void host_failure(const char *verb, const std::string &path, int error) {
    const bool reading = std::strcmp(verb, "read") == 0;
    // "-" is one name for two streams, so the verb decides which is meant: a failed read of "-"
    // says "cannot read standard input: ...".
    const std::string name = path != "-" ? path : reading ? "standard input" : "standard output";
    fail(exit_host_file, format("cannot %s %s: %s", verb, name.c_str(), std::strerror(error)));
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
        // One to six digits must follow the prefix and nothing else: "/dev/fd/3" gives 3, while
        // "/dev/fd/" and "/dev/fd/3x" end at -1. The limit of six keeps the number within what
        // atoi can return.
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 6 ||
            path.find_first_not_of("0123456789", length) != std::string::npos)
            continue;
        return std::atoi(path.c_str() + length);
    }
    return -1;
}

// write() may take fewer bytes than it is given, as pipes and sockets do, so this loops until none
// are left. On false, errno holds the reason, which the caller reads at once.
bool write_all(int fd, const std::uint8_t *bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR && !interrupted())
            continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so EIO gives the caller's message a reason instead of a
            // stale one.
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A socket's path cannot be opened with open(), so it is connected to. The result follows open()'s
// convention, a descriptor or -1 with errno set, which lets the constructor check both the same
// way.
int connect_socket(const std::string &path) {
    sockaddr_un address{};
    // The terminating null needs a place too, hence >= : with Linux's 108-byte sun_path the
    // longest path is 107 bytes.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // close() may change errno, so connect()'s reason is saved across it.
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
    // A directory opens for reading without error and would fail at the first read; it is refused
    // here instead. The descriptor is closed by hand because a constructor that throws runs no
    // destructor.
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        host_failure("read", path, EISDIR);
    }
}

InputFile::~InputFile() {
    if (fd_ != STDIN_FILENO)
        ::close(fd_);
}

// Short reads, usual on pipes and terminals, are joined until the buffer is full or the input
// ends. read_host_file() relies on this: it takes a short count as the end of the input.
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
        // With a limit of 10, the first piece asks for 11 bytes: a file of 10 delivers 10, passes
        // here and returns below as a short read, while a longer one delivers 11 and fails.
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
        // The copy is what the destructor closes; the process's own descriptor stays open for
        // other users.
        fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            host_failure("write", path, errno);
        owned_ = true;
        return;
    }
    struct stat info {};
    // A path that does not exist yet, or is a directory, fails this test and goes on to the
    // replacement, whose begin() reports what it cannot use. A regular file under a /proc/ name
    // that descriptor_named() did not match is opened here.
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
        (!S_ISREG(info.st_mode) || names_a_descriptor(path))) {
        // Devices, pipes and sockets are written through, never replaced.
        fd_ = S_ISSOCK(info.st_mode) ? connect_socket(path) : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            host_failure("write", path, errno);
        owned_ = true;
        return;
    }
    replacement_ = std::make_unique<files::Replacement>();
    if (const int error = replacement_->begin(path.c_str()); error != 0)
        host_failure("write", path, error);
    // A crash-safe replacement is registered in kept_ with the place of its content and the
    // ".partial" name. A temporary file without a name is reached through /proc/self/fd. Content
    // written in place is already at the path and needs no entry.
    if (!replacement_->crash_safe())
        std::cerr << format("note: %s is written in place (%s): a crash or a kill while it is written leaves it "
                            "half written\n",
                            path.c_str(),
                            replacement_->in_place_reason() == files::InPlaceReason::hard_link
                                ? "it has other hard links, which keep seeing the same file"
                                : "its directory takes no new file beside it");
    else if (replacement_->method() == files::Method::named)
        kept_.set(replacement_->temporary_name(), std::string(replacement_->target()) + ".partial", false);
    else
        kept_.set("/proc/self/fd/" + std::to_string(replacement_->descriptor()),
                  std::string(replacement_->target()) + ".partial", true);
}

OutputFile::~OutputFile() {
    kept_.clear();
    if (owned_ && fd_ >= 0)
        ::close(fd_);
    // An abandoned replacement leaves the path as it was.
}

// Clears fd_ and replacement_ before throwing, so that a later write() or commit() returns quietly
// and the destructor does not close the descriptor twice. Standard output is not owned and stays
// open.
void OutputFile::give_up(const char *verb, int error) {
    kept_.clear();
    if (owned_ && fd_ >= 0)
        ::close(fd_);
    owned_ = false;
    fd_ = -1;
    if (replacement_)
        replacement_->abandon();
    replacement_.reset();
    host_failure(verb, path_, error);
}

void OutputFile::write(const std::uint8_t *bytes, size_t size) {
    if (size == 0)
        return;
    if (replacement_) {
        if (replacement_->method() == files::Method::none)
            return; // kept or committed already
        if (const int error = replacement_->write(bytes, size); error != 0)
            give_up("write", error);
        return;
    }
    // Neither route is set after give_up(), whose exception has already reported the failure.
    if (fd_ < 0)
        return;
    // Text the command printed before goes out first.
    if (fd_ == STDOUT_FILENO)
        std::fflush(stdout);
    if (!write_all(fd_, bytes, size))
        give_up("write", errno);
}

void OutputFile::commit() {
    if (replacement_) {
        if (replacement_->method() == files::Method::none)
            return;
        // The entry names the temporary file, so it is dropped before commit() moves that file to
        // the path.
        kept_.clear();
        if (const int error = replacement_->commit(); error != 0)
            give_up("write", error);
        return;
    }
    if (fd_ < 0)
        return;
    // A pipe or terminal takes no fsync; a device whose driver refuses it
    // has taken the bytes all the same.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        give_up("write", errno);
}

std::string OutputFile::keep_partial() {
    if (!replacement_)
        return path_ == "-" ? "standard output" : path_;
    kept_.clear();
    if (replacement_->method() == files::Method::in_place)
        return format("%s itself (written in place, it now holds only that)", path_.c_str());
    const std::string partial = std::string(replacement_->target()) + ".partial";
    // A failure here is returned as words, not thrown: the caller is composing the message of an
    // earlier failure, which must not be lost.
    if (const int error = replacement_->keep_as(partial.c_str()); error != 0) {
        replacement_->abandon();
        return format("no file: %s could not be made (%s)", partial.c_str(), std::strerror(error));
    }
    return replacement_->where();
}

// If write() or commit() throws, the destructor of output cleans up.
void write_host_file(const std::string &path, const Bytes &data) {
    OutputFile output(path);
    output.write(data);
    output.commit();
}

} // namespace vestrik::tool

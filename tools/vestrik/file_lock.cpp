#include "file_lock.h"

#include "failure.h"
#include "interrupt.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vestrik::tool {
namespace {

// Another vestrik holds a configuration for milliseconds; far longer means
// a process that hangs, which the user should hear of.
constexpr auto lock_deadline = std::chrono::seconds(10);
constexpr auto poll_interval = std::chrono::milliseconds(2);

bool same_file(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(const std::string &path, bool create) {
    const auto deadline = std::chrono::steady_clock::now() + lock_deadline;
    for (;;) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd_ < 0)
            return; // nothing to lock: opening the file itself says why
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks: work on without one.
                return;
            }
            check_interrupt("waiting for the lock on the configuration file");
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                fd_ = -1;
                fail(exit_host_file, format("%s stays locked by another process (another vestrik changing it?); "
                                            "try again when it has finished",
                                            path.c_str()));
            }
            std::this_thread::sleep_for(poll_interval);
        }
        if (same_file(fd_, path))
            return;
        ::close(fd_); // replaced while we waited: lock the new one
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

} // namespace vestrik::tool

#include "file_lock.h"

#include "files/lock_holder.h"

#include "failure.h"
#include "interrupt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vestrik::tool {
namespace {

// Another vestrik holds a configuration for milliseconds: a wait that is
// longer is said, so that nothing seems to hang in silence.
constexpr auto announce_after = std::chrono::seconds(1);
constexpr auto first_poll = std::chrono::milliseconds(2);
constexpr auto longest_poll = std::chrono::milliseconds(50);

bool same_file(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(const std::string &path, bool create) {
    for (;;) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd_ < 0)
            return; // nothing to lock: opening the file itself says why
        const auto started = std::chrono::steady_clock::now();
        auto pause = first_poll;
        std::optional<std::string> announced;
        bool looked_again = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                std::fprintf(stderr, "vestrik: warning: %s cannot be locked (%s); changing it without a lock\n",
                             path.c_str(), std::strerror(errno));
                return;
            }
            if (interrupted()) {
                ::close(fd_);
                fd_ = -1;
                check_interrupt(format("waiting for the lock on %s", path.c_str()).c_str());
            }
            if (std::chrono::steady_clock::now() - started >= announce_after) {
                const auto pid = files::lock_holder(fd_);
                if (!pid && !looked_again) {
                    looked_again = true; // no holder listed: it may just have let go
                    continue;
                }
                const std::string holder = files::holder_text(pid);
                if (holder != announced) {
                    std::fprintf(stderr, "vestrik: waiting for %s using %s; Ctrl-C stops waiting\n", holder.c_str(),
                                 path.c_str());
                    announced = holder;
                }
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, longest_poll);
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

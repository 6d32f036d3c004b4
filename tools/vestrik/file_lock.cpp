#include "file_lock.h"

#include "failure.h"
#include "interrupt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::optional<pid_t> lock_holder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters have "->".
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->")
            continue;
        fields >> mode >> access >> pid >> where;
        if (kind == "FLOCK" && where == device)
            return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    }
    return std::nullopt;
}

std::string holder_text(std::optional<pid_t> pid) {
    if (!pid)
        return "another process";
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "vestrik")
        return format("another vestrik (pid %d)", static_cast<int>(*pid));
    return name.empty() ? format("another process (pid %d)", static_cast<int>(*pid))
                        : format("another program (pid %d, %s)", static_cast<int>(*pid), name.c_str());
}

FileLock::FileLock(const std::string &path, bool create) {
    for (;;) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (fd_ < 0)
            return; // nothing to lock: opening the file itself says why
        const auto started = std::chrono::steady_clock::now();
        auto pause = first_poll;
        std::optional<std::string> announced;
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
                const std::string holder = holder_text(lock_holder(fd_));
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

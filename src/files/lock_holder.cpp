/*
 * Finds who holds an flock by matching the file's device and inode against /proc/locks, then words
 * that pid for a message with the process's name from /proc.
 */
#include "files/lock_holder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vestrik::files {

std::optional<pid_t> lock_holder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters have "->".
    char device[64];
    // Major and minor go in hex, the inode in decimal, as /proc/locks has them: device 8:1, inode
    // 5678 gives "08:01:5678".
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
        // Other kinds of lock on the file are passed over; of several shared holders the first
        // listed is returned.
        if (kind == "FLOCK" && where == device)
            return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    }
    return std::nullopt;
}

std::string holder_text(std::optional<pid_t> pid) {
    if (!pid)
        return "another process";
    const std::string number = std::to_string(*pid);
    std::ifstream comm("/proc/" + number + "/comm");
    std::string name;
    // If the process has ended meanwhile, the read fails, name stays empty and only the pid is
    // told.
    std::getline(comm, name);
    if (name == "vestrik")
        return "another vestrik (pid " + number + ")";
    return name.empty() ? "another process (pid " + number + ")" : "another program (pid " + number + ", " + name + ")";
}

} // namespace vestrik::files

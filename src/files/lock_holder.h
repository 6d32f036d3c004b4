// Who holds an advisory lock (flock) on a file, for the message a process
// gives while it waits for the lock. Unlike the safe overwrite beside it,
// these allocate (they read /proc).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace vestrik::files {

// The process that holds an flock on the file open as fd, from /proc/locks;
// nullopt when it cannot be told.
std::optional<pid_t> lock_holder(int fd);

// "another vestrik (pid 1234)", "another program (pid 99, python3)" or
// "another process", for messages about a lock.
std::string holder_text(std::optional<pid_t> pid);

} // namespace vestrik::files

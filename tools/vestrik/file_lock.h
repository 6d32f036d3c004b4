// An advisory lock on a host file for one whole read-change-write, so that
// two vestrik processes changing the same file take turns and each sees the
// other's change.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace vestrik::tool {

class FileLock {
  public:
    // Locks the file at path (links followed), made empty first with create
    // when missing. A writer replaces the file by a rename, so a lock won on
    // a file that was replaced meanwhile is given up and the new file
    // locked. Waits as long as another holder keeps it, saying after a
    // second who that is (and again when another takes it over); Ctrl-C,
    // SIGTERM and SIGHUP end the wait at once with the interruption. A file
    // that cannot be opened is left to the work that follows, which then
    // says why; a file system without locks gets a warning, and the work
    // goes on without one.
    FileLock(const std::string &path, bool create);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

  private:
    int fd_ = -1;
};

} // namespace vestrik::tool

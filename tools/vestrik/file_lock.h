// An advisory lock on a host file for one whole read-change-write, so that
// two vestrik processes changing the same file take turns and each sees the
// other's change.
#pragma once

#include <string>

namespace vestrik::tool {

class FileLock {
  public:
    // Locks the file at path (links followed), made empty first with create
    // when missing. A writer replaces the file by a rename, so a lock won on
    // a file that was replaced meanwhile is given up and the new file
    // locked. Waits up to a deadline for another holder, then fails naming
    // the file. A file that cannot be opened is left to the work that
    // follows, which then says why; so is one on a file system without locks.
    FileLock(const std::string &path, bool create);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

  private:
    int fd_ = -1;
};

} // namespace vestrik::tool

// Files written onto the disk so that none is lost or left half made: a
// write that fails leaves no entry behind, and a replace keeps the old file
// until the new one is whole on the disk beside it.
#pragma once

#include "bus.h"
#include "directory.h"
#include "dos.h"

#include <string>

namespace vestrik::tool {

// One file to write: where, and what.
struct WriteJob {
    Bus &bus;
    unsigned device;
    const std::string &host_file; // its name for messages
    int type;                     // a vestrik_disk_file_type
    const Bytes &data;
    bool quiet;
};

// Writes the file bytes (named name in messages) whole, or fails leaving no
// entry of it on the disk. ours: the name had no entry before, so whatever
// a failed write left under it is scratched, unless the drive refused the
// open itself; a name taken is never scratched (the drive refuses the open
// with 63, and a failure on the bus then must not cost the file that was
// there). after_failure is added to a failure's message (what became of a
// file being replaced).
void write_whole(const WriteJob &job, const std::string &bytes, const std::string &name, bool ours,
                 const std::string &after_failure);

// --replace of the existing file old (listed in before): the new file is
// written whole under a temporary name beside the old one, then the old
// one is scratched and the new one renamed, so that a failure at any step
// leaves the old file or the whole new one (and says which, and what
// finishes the job). A locked file, and a disk without room for both, are
// refused before anything is written.
void replace_file(const WriteJob &job, const Directory &before, const DirectoryEntry &old, const std::string &bytes,
                  const std::string &name);

// What to try for a file the drive will not change because it is locked.
std::string locked_advice(const std::string &name);

} // namespace vestrik::tool

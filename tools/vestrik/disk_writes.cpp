#include "disk_writes.h"

#include "disk_names.h"
#include "failure.h"
#include "interrupt.h"
#include "petscii_text.h"
#include "progress.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>

namespace vestrik::tool {
namespace {

constexpr size_t progress_threshold = 4096;

constexpr int disk_full = 72;
constexpr int file_exists = 63;

// Blocks a file of size bytes takes: 254 bytes of data each, at least one.
size_t blocks_for(size_t size) { return std::max<size_t>(1, (size + 253) / 254); }

// "01,files scratched,NN,00": NN counts them; -1 for another line.
int scratched_count(const DriveStatus &status) {
    if (status.code != 1)
        return -1;
    const auto count_at = status.text.find(',', status.text.find(',') + 1);
    return count_at == std::string::npos ? -1 : std::atoi(status.text.c_str() + count_at + 1);
}

// A file that a failed write left on the disk under bytes (a name that had
// no entry before, so that whatever is there now is what the write left) is
// scratched. The sentence that says what became of it.
std::string scratch_partial(Bus &bus, unsigned device, const std::string &bytes, const std::string &name) {
    // The library closed the channel also when Ctrl-C broke off the
    // transfer, which makes the drive end the file, so that it can be
    // scratched; after a failure on the bus, the bus is brought back first.
    // The bus that broke the write may break the scratch too: it is sent
    // again (the name had no entry before, so a second scratch can only
    // find nothing more).
    DriveStatus status{-1, "no answer", VESTRIK_BUS_OK, ""};
    for (int attempt = 0; attempt < listing_attempts; ++attempt) {
        resynchronise(bus, device);
        status = DriveStatus{-1, "no answer", VESTRIK_BUS_OK, ""};
        try {
            status = run_command(bus, device, "S0:" + bytes, "scratching the incomplete file");
            if (!status.bus_failed())
                break;
        } catch (const Failure &failure) {
            if (!failure.on_bus() || interrupted())
                break;
        }
    }
    const int count = scratched_count(status);
    if (count < 0)
        return format("the incomplete %s may be on the disk (scratching it gave %s): `vestrik scratch --hex %u "
                      "%s` removes it",
                      name.c_str(), status.text.c_str(), device, to_hex(bytes).c_str());
    if (count == 0)
        return "nothing of it stays on the disk";
    return format("the incomplete %s was scratched from the disk", name.c_str());
}

// The drive answers 72 both when its blocks run out and when the directory
// has no free entry left; the listing tells which, and only the second
// needs another advice than scratching big files. Rethrows the drive's
// failure when the listing cannot be read.
void explain_disk_full(Bus &bus, unsigned device, const std::string &what, size_t size, const Failure &failure,
                       const std::string &left) {
    // The failure as thrown, with what became of the partial file.
    const auto plain = [&] {
        if (left.empty())
            throw failure;
        throw Failure(failure.status(), format("%s\n  %s", failure.what(), left.c_str()), failure.drive_code());
    };
    std::optional<Directory> directory;
    try {
        directory = read_directory(bus, device);
    } catch (const Failure &) {
        plain();
    }
    if (!directory->blocks_free || *directory->blocks_free < blocks_for(size))
        plain();
    fail(exit_drive_error,
         format("%s on device %u failed: 72,disk full: the directory is full (it holds %s) although %s are "
                "free.\n  try: scratch files to free directory entries (`vestrik scratch %u PATTERN`), or use "
                "another disk",
                what.c_str(), device, counted(directory->files.size(), "file").c_str(),
                counted(*directory->blocks_free, "block").c_str(), device));
}



// A name for the new file of a replace while the old one still stands: one
// the listing shows no entry of.
std::string temporary_name(const Directory &directory) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::string typed = format("vestrik.new.%04u", (static_cast<unsigned>(::getpid()) + attempt) % 10000);
        const std::string bytes = new_name(typed, "the temporary name", "");
        if (entry_with_bytes(directory, bytes) == nullptr)
            return bytes;
    }
}

// One DOS command of a job that must end in a known state. After a
// failure on the bus the drive may or may not have done it, so the listing
// tells, and the command is sent again only where it was not.
struct StepResult {
    enum Outcome { done, not_done, unknown } outcome;
    std::string why; // what failed, unless done
};
StepResult dos_step(Bus &bus, unsigned device, const std::string &command, const std::string &what,
                    const std::function<bool(const Directory &)> &done) {
    std::string failed;
    for (int attempt = 0; attempt < listing_attempts; ++attempt) {
        try {
            const DriveStatus status = run_command(bus, device, command, what);
            // A scratch that matched nothing did not do its part either.
            if (!is_error(status) && scratched_count(status) != 0)
                return {StepResult::done, ""};
            if (!status.bus_failed())
                return {StepResult::not_done, status.text};
            failed = bus_failure_text(status);
        } catch (const Failure &failure) {
            if (!failure.on_bus() || interrupted())
                return {StepResult::unknown, failure.what()};
            failed = failure.what();
        }
        resynchronise(bus, device);
        try {
            if (done(read_directory(bus, device)))
                return {StepResult::done, ""};
        } catch (const Failure &failure) {
            return {StepResult::unknown, failed};
        }
    }
    return {StepResult::not_done, failed};
}

} // namespace

std::string locked_advice(const std::string &name) {
    return format("unlock %s first: the 1541's DOS has no command for it; a disk editor clears the lock (bit 6 "
                  "of the file type in its directory entry), or a DOS with a lock command (L) toggles it",
                  name.c_str());
}

void write_whole(const WriteJob &job, const std::string &bytes, const std::string &name, bool ours,
                 const std::string &after_failure) {
    const std::string what = format("writing %s", name.c_str());
    Progress progress("write " + name, job.data.size(), job.quiet || job.data.size() < progress_threshold);
    size_t written = 0;
    bool opened = false;
    try {
        write_file(job.bus, job.device, "0:" + bytes, job.type, job.data, what, [&](size_t done) {
            opened = true;
            written = done;
            progress.update(done);
        });
    } catch (const Failure &failure) {
        progress.finish();
        // A refusal of the drive's own at the open (63, 72, 26, ...) made no
        // file; any other failure may have left one, even before the open
        // was known to have worked.
        const bool refused_at_open = !opened && failure.drive_code() >= 20 && failure.drive_code() != 99;
        // 63 also at the close: a file of the name came first (another
        // writer's, saved meanwhile), and nothing of this one was stored.
        const bool name_taken = failure.drive_code() == file_exists;
        std::string left = refused_at_open || name_taken || !ours
                               ? std::string()
                               : scratch_partial(job.bus, job.device, bytes, name);
        if (!after_failure.empty())
            left += (left.empty() ? "" : "; ") + after_failure;
        if (is_interruption(failure.status()))
            fail(failure.status(), format("%s: %zu of %s of %s were written as %s on device %u; %s",
                                          interruption().c_str(), written, counted(job.data.size(), "byte").c_str(),
                                          job.host_file.c_str(), name.c_str(), job.device, left.c_str()));
        if (failure.drive_code() == disk_full)
            explain_disk_full(job.bus, job.device, what, job.data.size(), failure, left);
        if (!left.empty())
            throw Failure(failure.status(), format("%s\n  %s", failure.what(), left.c_str()), failure.drive_code());
        throw;
    }
    progress.finish();
}

void replace_file(const WriteJob &job, const Directory &before, const DirectoryEntry &old, const std::string &bytes,
                  const std::string &name) {
    const unsigned device = job.device;
    if (old.locked)
        fail(exit_drive_error, format("%s on device %u is locked (listed with <): it is not replaced, and nothing "
                                      "was written.\n  try: %s",
                                      name.c_str(), device, locked_advice(name).c_str()));
    const size_t needed = blocks_for(job.data.size());
    if (before.blocks_free && *before.blocks_free < needed)
        fail(exit_drive_error,
             format("there is no room on the disk in device %u for the new %s (%s) beside the old one (%s): %s "
                    "free. --replace writes the new file whole before it scratches the old one, so that a failure "
                    "never loses both; nothing was written.\n  try: free %s, or scratch the old file first "
                    "(`vestrik scratch %u %s`, then write again without --replace; the old file is then gone before "
                    "the new one is on the disk)",
                    device, name.c_str(), counted(needed, "block").c_str(), counted(old.blocks, "block").c_str(),
                    (*before.blocks_free == 1 ? std::string("1 block is")
                                              : std::to_string(*before.blocks_free) + " blocks are")
                        .c_str(), counted(needed - *before.blocks_free, "block").c_str(),
                    device, name.c_str()));
    const std::string temporary = temporary_name(before);
    const std::string temporary_shown = listed_name(temporary, terminal_charset());
    const std::string kept = format("the old %s is as it was", name.c_str());
    write_whole(job, temporary, temporary_shown, true, kept);

    // The drive closed it with its status fine: the new file is whole.
    const auto finish = format("`vestrik scratch %u %s`, then `vestrik rename %u %s %s`", device, name.c_str(), device,
                               temporary_shown.c_str(), name.c_str());
    const std::string scratching = format("scratching the old %s", name.c_str());
    const StepResult scratched = dos_step(job.bus, device, "S0:" + bytes, scratching, [&](const Directory &now) {
        return entry_with_bytes(now, bytes) == nullptr;
    });
    if (scratched.outcome != StepResult::done)
        fail(exit_drive_error,
             format("%s on device %u failed (%s): the new file is whole on the disk as %s, and the old one %s.\n  "
                    "try: %s",
                    scratching.c_str(), device, scratched.why.c_str(), temporary_shown.c_str(),
                    scratched.outcome == StepResult::unknown ? "may still be there (`vestrik dir` shows which)"
                                                             : "stays",
                    finish.c_str()));
    const std::string renaming = format("renaming %s to %s", temporary_shown.c_str(), name.c_str());
    const StepResult renamed =
        dos_step(job.bus, device, "R0:" + bytes + "=" + temporary, renaming, [&](const Directory &now) {
            return entry_with_bytes(now, temporary) == nullptr && entry_with_bytes(now, bytes) != nullptr;
        });
    if (renamed.outcome != StepResult::done)
        fail(exit_drive_error, format("%s on device %u failed (%s): the old %s is scratched; the new file is whole on "
                                      "the disk as %s%s.\n  try: `vestrik rename %u %s %s` gives it its name",
                                      renaming.c_str(), device, renamed.why.c_str(), name.c_str(),
                                      temporary_shown.c_str(),
                                      renamed.outcome == StepResult::unknown ? ", unless the rename went through "
                                                                               "(`vestrik dir` shows which)"
                                                                             : "",
                                      device, temporary_shown.c_str(), name.c_str()));
}

} // namespace vestrik::tool

// The disk in the drive: the image file, its contents in memory, and how a
// change reaches the file.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dos/directory.h"
#include "dos/memory_map.h"
#include "dos/status.h"
#include "media/disk_image.h"
#include "media/image_file.h"

namespace vestrik::dos {

class Disk {
public:
    Disk() = default;
    ~Disk();
    Disk(const Disk &) = delete;
    Disk &operator=(const Disk &) = delete;

    // The model setting, or nullptr to let each image decide. A chosen
    // model refuses an image of a kind it does not take.
    void choose_model(const Model *chosen) { chosen_ = chosen; }
    // The model the drive is: the chosen one, else the one whose disks the
    // image holds (the default model without a disk).
    const Model &model() const;
    // The geometry a full format gives: the drive's own kind, keeping the
    // number of tracks of an image of that kind.
    const geometry::Geometry &formatted_geometry() const;

    // Reads the image file at path ("" for none). A missing or unusable file
    // leaves the drive without a disk and says why in reason().
    void mount(const std::string &path, bool write_protected);
    // Reads the file again, as the drive does when it is initialized.
    void reload() { mount(path_, protect_setting_); }

    bool ready() const { return image_.has_value(); }
    bool write_protected() const { return write_protected_; }
    const std::string &path() const { return path_; }
    const std::string &reason() const { return reason_; }
    DiskImage &image() { return *image_; }
    const DiskImage &image() const { return *image_; }

    // Status for an operation that changes the disk: 74 without a disk, 26
    // when protected, 73 when the header's version byte is one the DOS does
    // not write (soft protection; a format asks with any_version, since it
    // writes a new header), else ok.
    Status check_writable(bool any_version = false) const;
    // Puts a fresh image in the drive when the file does not exist yet, so
    // that formatting can create it.
    bool insert_blank();

    // Writes what the operation changed to the image file (media/image_file.h
    // says how: in place, journaled, or the whole file replaced) and syncs
    // it. On failure 25, the host's error in host_error(), and the memory
    // copy read back from the file.
    //
    // Sync::later is for raw block writes: the blocks stay in memory until
    // the next operation that takes the lock, sync(), or the drive's end,
    // and are then written in place and synced, so that a disk written
    // block by block costs one write and one sync. A process killed before
    // that leaves the disk as it was after an earlier command.
    Status commit(media::ImageFile::Sync sync = media::ImageFile::Sync::now);
    // Writes and syncs what waits (the channel of raw block writes closes);
    // 25 also when the blocks were written at the start of an operation
    // since the last sync and failed there.
    Status sync();
    // The errno value of the last write that failed since this was last
    // asked (0 for none), cleared.
    int take_host_error() { return std::exchange(host_error_, 0); }

    // Called while another process holds the image's lock (see
    // media::ImageFile::Waiting); false gives the wait up, and the operation
    // then finds the drive without a disk. Without one it waits as long as
    // the other works.
    void on_waiting(media::ImageFile::Waiting waiting) { waiting_ = std::move(waiting); }
    // Whether an operation gave up waiting for the lock since this was last
    // asked, cleared.
    bool take_gave_up() { return std::exchange(gave_up_, false); }

    // One operation on the disk (a DOS command, opening or closing a
    // channel). Other processes may work on the same image: for as long as
    // it lasts the drive holds an advisory lock (flock) on the image file,
    // and when the file changed since this drive last read or wrote it, it
    // is read again first. Operations nest; the outermost one locks.
    class Operation {
    public:
        explicit Operation(Disk &disk) : disk_(disk) { disk_.begin_operation(); }
        ~Operation() { disk_.end_operation(); }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        Disk &disk_;
    };

private:
    void begin_operation();
    void end_operation();
    // Reads the image through the file's lock (taking it when no operation
    // holds it), or says in reason() why there is no disk.
    void read_image();
    void describe_unusable();
    // Writes the raw blocks that wait, under the lock; false on failure,
    // which stays in deferred_failed_ until sync() reports it.
    bool write_deferred();

    std::string path_;
    media::ImageFile file_;
    media::ImageFile::Waiting waiting_;
    int operations_ = 0;
    bool gave_up_ = false;
    bool deferred_ = false;
    bool deferred_failed_ = false;
    int host_error_ = 0;
    std::string reason_;
    std::optional<DiskImage> image_;
    const Model *chosen_ = nullptr;
    bool write_protected_ = false;
    bool protect_setting_ = false;
    bool missing_file_ = false;
};

} // namespace vestrik::dos

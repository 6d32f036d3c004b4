// The disk in the drive: the image file, its contents in memory, and how a
// change reaches the file.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

#include "dos/directory.h"
#include "dos/memory_map.h"
#include "dos/status.h"
#include "media/disk_image.h"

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

    // Writes the whole image to a temporary file beside the image (a name
    // of its own, made exclusively), syncs it and renames it over the image,
    // so the file holds either the old or the new complete disk whatever
    // happens to the process. On failure the file is untouched and the
    // memory copy is read back from it.
    Status commit();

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
    // What identifies the file's content without reading it: a writer that
    // renames puts a new file in place, one that writes in place changes the
    // size or the modification time.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Identity &other) const;
    };
    static std::optional<Identity> identity_of(const std::string &path);

    void begin_operation();
    void end_operation();
    void forget_lock_target();

    std::string path_;
    std::optional<Identity> read_; // the file as last read or written
    std::string lock_target_; // the image's name, links resolved
    int lock_fd_ = -1;        // the image file, kept open, locked during an operation
    int operations_ = 0;
    std::string reason_;
    std::optional<DiskImage> image_;
    const Model *chosen_ = nullptr;
    bool write_protected_ = false;
    bool protect_setting_ = false;
    bool missing_file_ = false;
};

} // namespace vestrik::dos

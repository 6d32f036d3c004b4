// The disk in the drive: the image file, its contents in memory, and how a
// change reaches the file.
#pragma once

#include <optional>
#include <string>

#include "disk_image.h"
#include "memory_map.h"
#include "status.h"

namespace vestrik::vdrive {

class Disk {
public:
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

    // Writes the whole image to a temporary file beside the image, syncs it
    // and renames it over the image, so the file holds either the old or the
    // new complete disk whatever happens to the process. On failure the file
    // is untouched and the memory copy is read back from it.
    Status commit();

private:
    std::string path_;
    std::string reason_;
    std::optional<DiskImage> image_;
    const Model *chosen_ = nullptr;
    bool write_protected_ = false;
    bool protect_setting_ = false;
    bool missing_file_ = false;
};

} // namespace vestrik::vdrive

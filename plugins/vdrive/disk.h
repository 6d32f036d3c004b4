// The disk in the drive: the image file, its contents in memory, and how a
// change reaches the file.
#pragma once

#include <optional>
#include <string>

#include "d64_image.h"
#include "status.h"

namespace vestrik::vdrive {

class Disk {
public:
    // Reads the image file at path ("" for none). A missing or unusable file
    // leaves the drive without a disk and says why in reason().
    void mount(const std::string &path, bool write_protected);
    // Reads the file again, as the drive does when it is initialized.
    void reload() { mount(path_, protect_setting_); }

    bool ready() const { return image_.has_value(); }
    bool write_protected() const { return write_protected_; }
    const std::string &path() const { return path_; }
    const std::string &reason() const { return reason_; }
    D64Image &image() { return *image_; }
    const D64Image &image() const { return *image_; }

    // Status for an operation that changes the disk: 74 without a disk, 26
    // when protected, else ok.
    Status check_writable() const;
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
    std::optional<D64Image> image_;
    bool write_protected_ = false;
    bool protect_setting_ = false;
    bool missing_file_ = false;
};

} // namespace vestrik::vdrive

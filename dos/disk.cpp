#include "dos/disk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vestrik::dos {

namespace {

std::string upper(const char *name) {
    std::string text(name);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "D64" or "D80 or D82": the kinds a model takes, for messages.
std::string kinds_taken(const Model &model) {
    std::vector<std::string> names;
    for (const auto &geometry : geometry::geometries())
        if (model.takes_kind(geometry.kind) && std::find(names.begin(), names.end(), upper(geometry.name)) == names.end())
            names.push_back(upper(geometry.name));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

} // namespace

Disk::~Disk() {
    if (deferred_) {
        const Operation operation(*this);
    }
}

void Disk::mount(const std::string &path, bool write_protected) {
    (void)sync();
    if (path != path_)
        file_.close();
    path_ = path;
    protect_setting_ = write_protected;
    file_.forget();
    if (operations_ > 0) {
        read_image();
        return;
    }
    // The outermost operation reads the file, which it finds unread.
    image_.reset();
    reason_.clear();
    const Operation operation(*this);
    if (path_.empty())
        read_image();
}

void Disk::read_image() {
    image_.reset();
    reason_.clear();
    missing_file_ = false;
    write_protected_ = protect_setting_;
    if (path_.empty()) {
        reason_ = "no image named (set \"image\" in section [vdrive] or give a path as port text)";
        return;
    }
    switch (file_.lock(path_, waiting_)) {
    case media::ImageFile::Lock::held:
        break;
    case media::ImageFile::Lock::missing:
        missing_file_ = true;
        reason_ = "cannot open image " + path_ + ": " + std::strerror(ENOENT) + " (formatting with N:name,id creates it)";
        return;
    case media::ImageFile::Lock::unusable:
        describe_unusable();
        return;
    case media::ImageFile::Lock::given_up:
        gave_up_ = true;
        reason_ = "gave up waiting for the lock of image " + path_;
        file_.forget();
        return;
    }
    media::ImageFile::Content content = file_.read();
    if (content.problem == media::ImageFile::Problem::size) {
        reason_ = "image " + path_ + " is not a D64 (35 or 40 tracks), D71, D81, D80 or D82 file: " +
                  std::to_string(content.size) + (content.size == 1 ? " byte" : " bytes") +
                  (content.size < 174848 ? " (too short for any of them: truncated?)" : "");
        return;
    }
    if (!content.image) {
        reason_ = "cannot read image " + path_ + ": " +
                  (content.error == EIO ? "it ended before its size (changed while read?)" : std::strerror(content.error));
        return;
    }
    image_ = std::move(content.image);
    if (chosen_ && !chosen_->takes_kind(image_->kind())) {
        const auto &drive = geometry::standard(image_->kind());
        reason_ = "image " + path_ + " is a " + upper(drive.name) + " disk of the " + drive.drive +
                  ", and a drive set to model " + chosen_->name + " takes " + kinds_taken(*chosen_) +
                  " (set model=" + drive.drive + ", or leave model out to let the image decide)";
        image_.reset();
        return;
    }
    if (!file_.writable())
        write_protected_ = true;
}

void Disk::describe_unusable() {
    // Each reason says what the file is instead, so that a user who named
    // the wrong file sees it at once.
    switch (file_.problem()) {
    case media::ImageFile::Problem::directory:
        reason_ = "image " + path_ + " is a directory, not a disk image file";
        break;
    case media::ImageFile::Problem::not_regular:
        reason_ = "image " + path_ + " is not a regular file (a device, FIFO or socket), so not a disk image";
        break;
    default:
        reason_ = "cannot open image " + path_ + ": " + std::strerror(file_.error());
        break;
    }
}

Status Disk::check_writable(bool any_version) const {
    if (!ready())
        return {drive_not_ready, 0, 0};
    if (write_protected_)
        return {write_protect_on, 0, 0};
    if (!any_version && !image_->version_accepted())
        return {dos_version, 0, 0};
    return {};
}

bool Disk::insert_blank() {
    if (ready())
        return true;
    if (!missing_file_ || write_protected_)
        return false;
    image_ = DiskImage::blank(geometry::standard(model().native()), false);
    return true;
}

const Model &Disk::model() const {
    if (chosen_)
        return *chosen_;
    if (image_)
        return model_for(image_->kind());
    // No disk yet: the name the image will have says which drive makes it.
    const auto dot = path_.find_last_of('.');
    const auto named = dot == std::string::npos ? std::nullopt : geometry::kind_named(path_.substr(dot + 1));
    return named ? model_for(*named) : default_model();
}

const geometry::Geometry &Disk::formatted_geometry() const {
    const geometry::Kind native = model().native();
    if (image_ && image_->kind() == native)
        return image_->geometry();
    return geometry::standard(native);
}

Status Disk::commit(media::ImageFile::Sync sync) {
    if (!ready())
        return {drive_not_ready, 0, 0};
    if (sync == media::ImageFile::Sync::later) {
        deferred_ = true;
        return {};
    }
    deferred_ = false;
    if (const int error = file_.write(*image_, sync); error != 0) {
        host_error_ = error;
        // The change did not reach the file whole: go back to what the file
        // holds, so memory and file keep telling the same story.
        read_image();
        return {write_error_verify, 0, 0};
    }
    missing_file_ = false;
    return {};
}

bool Disk::write_deferred() {
    if (!deferred_ || !ready())
        return true;
    deferred_ = false;
    if (const int error = file_.write(*image_, media::ImageFile::Sync::later); error != 0) {
        host_error_ = error;
        deferred_failed_ = true;
        read_image();
        return false;
    }
    return true;
}

Status Disk::sync() {
    if (deferred_ && operations_ == 0) {
        const Operation operation(*this); // whose start writes them
    } else if (deferred_) {
        write_deferred();
    }
    // The blocks may have failed at the start of an earlier operation (the
    // close's own, most often): that failure is this close's to report.
    const bool written = !std::exchange(deferred_failed_, false);
    if (const int error = file_.sync(); !written || error != 0) {
        if (error != 0)
            host_error_ = error;
        return {write_error_verify, 0, 0};
    }
    return {};
}

void Disk::begin_operation() {
    if (operations_++ > 0 || path_.empty())
        return;
    switch (file_.lock(path_, waiting_)) {
    case media::ImageFile::Lock::held:
        // Raw block writes that waited go first: they came before this.
        write_deferred();
        // Changed by another process since this drive last saw it (or not
        // read yet): read it again.
        if (file_.changed())
            read_image();
        break;
    case media::ImageFile::Lock::missing:
        // Gone since it was read (a blank waiting to be formatted stays).
        if (!missing_file_ || !ready())
            read_image();
        break;
    case media::ImageFile::Lock::unusable:
        read_image();
        break;
    case media::ImageFile::Lock::given_up:
        // Nothing of the disk may be used without the lock; the next
        // operation reads it anew.
        gave_up_ = true;
        image_.reset();
        reason_ = "gave up waiting for the lock of image " + path_;
        file_.forget();
        break;
    }
}

void Disk::end_operation() {
    if (--operations_ > 0)
        return;
    file_.unlock();
}

} // namespace vestrik::dos

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "configuration/line.h"
#include "configuration/records.h"
#include "support/allocation.h"
#include "support/strings.h"

namespace vestrik::configuration {
namespace {

constexpr std::size_t output_buffer = 256 * 1024;

// Collects the pieces of many lines and hands them to the stream in large
// blocks; one stream call per piece would cost more than the copying.
class Writer {
public:
    explicit Writer(std::FILE *file) noexcept
        : file_{file}, buffer_{static_cast<char *>(support::allocate(output_buffer))},
          failed_{buffer_ == nullptr} {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { support::release(buffer_); }

    void line(const LinePieces &pieces) noexcept {
        for (const std::string_view piece : pieces) {
            put(piece);
        }
        put("\n");
    }

    // true when every byte reached the stream and the stream reported no
    // error.
    bool finish() noexcept {
        drain();
        return !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    }

private:
    void put(std::string_view piece) noexcept {
        if (failed_ || piece.empty()) {
            return;
        }
        if (piece.size() > output_buffer - used_) {
            drain();
            if (piece.size() > output_buffer) {
                failed_ = failed_ || std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size();
                return;
            }
        }
        std::memcpy(buffer_ + used_, piece.data(), piece.size());
        used_ += piece.size();
    }

    void drain() noexcept {
        if (!failed_ && used_ > 0) {
            failed_ = std::fwrite(buffer_, 1, used_, file_) != used_;
        }
        used_ = 0;
    }

    std::FILE *file_;
    char *buffer_;
    std::size_t used_ = 0;
    bool failed_;
};

void write_records(Writer &writer, const vestrik_configuration &handle) noexcept {
    for (const configuration_section *section = handle.FirstSection; section != nullptr;
         section = section->Next) {
        // The first section of the list holds the lines before the first
        // header, which have no header of their own.
        if (section != handle.FirstSection) {
            writer.line(header_pieces(text_of(section->SectionName), text_of(section->SectionComment)));
        }
        for (const configuration_entry *entry = section->Entries; entry != nullptr;
             entry = entry->Next) {
            writer.line(entry_pieces(text_of(entry->Key), text_of(entry->Value),
                                     text_of(entry->EntryComment)));
        }
    }
}

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links at path ends at, so that a linked
// configuration is updated where it lives and the link stays. path itself
// when it is no link (or the chain cannot be read).
std::string link_target(const char *path) {
    std::string here = path;
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(here.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return here;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        here = next.front() == '/' ? next : directory_of(here) + "/" + next;
    }
    return here;
}

// Writes the whole configuration into the new file and makes sure it is on
// the disk. false (errno telling why) when anything failed.
bool write_temporary(const vestrik_configuration &handle, int descriptor,
                     const std::string &target) noexcept {
    std::FILE *file = ::fdopen(descriptor, "w");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    // The replacement keeps the owner and permissions of the file it
    // replaces, as far as this process may set them, so that a private
    // configuration does not become readable by others.
    struct stat original {};
    if (::stat(target.c_str(), &original) == 0) {
        (void)::fchown(descriptor, original.st_uid, original.st_gid);
        (void)::fchmod(descriptor, original.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(descriptor, 0666 & ~mask);
    }
    bool written = false;
    {
        Writer writer{file};
        write_records(writer, handle);
        written = writer.finish() && ::fsync(descriptor) == 0;
    }
    const int error = errno;
    // A failed close may mean lost data: never rename such a file.
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        errno = error != 0 ? error : EIO;
    }
    return written && closed;
}

void sync_directory(const std::string &path) noexcept {
    const int directory = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        ::close(directory);
    }
}

// Moves what a flush could not put in place to TempPathName, where the
// caller finds it; the result of the flush stays 1 (errno as before).
void keep_under_temporary_name(const vestrik_configuration &handle, const std::string &written) {
    const int error = errno;
    if (std::rename(written.c_str(), handle.TempPathName) != 0) {
        (void)::unlink(written.c_str());
    }
    errno = error;
}

int write_back(const vestrik_configuration &handle) {
    const std::string target = link_target(handle.PathName);
    // A name no other writer uses: each flush writes a file of its own and
    // renames it in one step, so concurrent flushes never mix, a file left
    // by a crash never blocks a flush, and O_EXCL never opens a link put at
    // the name.
    std::string temporary = target + ".tmp.XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return 1;
    }
    if (!write_temporary(handle, descriptor, target)) {
        const int error = errno;
        (void)::unlink(temporary.c_str());
        errno = error;
        return 1;
    }
    // A file deleted since it was opened is not brought back; the new
    // content stays in the temporary file.
    struct stat status {};
    if (::stat(handle.PathName, &status) != 0) {
        keep_under_temporary_name(handle, temporary);
        return 1;
    }
    // One step: at every moment the file holds the old or the new content.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        keep_under_temporary_name(handle, temporary);
        return 1;
    }
    // The new name is durable only once the directory is synced.
    sync_directory(target);
    return 0;
}

} // namespace

int flush(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    // Records that hold only part of the file must never replace it.
    if (handle->IsIncomplete != 0) {
        errno = EIO;
        return 1;
    }
    if (handle->IsChanged == 0) {
        return 0;
    }
    try {
        return write_back(*handle);
    } catch (...) { // out of memory for a path
        errno = ENOMEM;
        return 1;
    }
}

int close(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    const int result = flush(handle);
    // The caller learns from errno why the flush failed.
    const int error = errno;
    for (configuration_section *section = handle->FirstSection; section != nullptr;) {
        section = configuration_section_free(section);
    }
    support::release_string(handle->PathName);
    support::release_string(handle->TempPathName);
    support::release(handle);
    errno = error;
    return result;
}

} // namespace vestrik::configuration

#include <cstdio>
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

// Writes the whole configuration into its temporary file and makes sure it
// is on the disk. false when anything failed; the temporary file then stays.
bool write_temporary(const vestrik_configuration &handle) noexcept {
    std::FILE *file = std::fopen(handle.TempPathName, "wt");
    if (file == nullptr) {
        return false;
    }
    // The replacement keeps the owner and permissions of the file it
    // replaces, as far as this process may set them, so that a private
    // configuration does not become readable by others (only a regular file
    // is changed, never a device the name may point to).
    struct stat original {};
    struct stat temporary {};
    if (::stat(handle.PathName, &original) == 0 && ::fstat(::fileno(file), &temporary) == 0 &&
        S_ISREG(temporary.st_mode)) {
        (void)::fchown(::fileno(file), original.st_uid, original.st_gid);
        (void)::fchmod(::fileno(file), original.st_mode & 07777);
    }
    bool written = false;
    {
        Writer writer{file};
        write_records(writer, handle);
        written = writer.finish() && ::fsync(::fileno(file)) == 0;
    }
    // A failed close may mean lost data: never rename such a file.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

} // namespace

int flush(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    // Records that hold only part of the file must never replace it.
    if (handle->IsIncomplete != 0) {
        return 1;
    }
    if (handle->IsChanged == 0) {
        return 0;
    }
    if (!write_temporary(*handle)) {
        return 1;
    }
    // A file deleted since it was opened is not brought back; the new
    // content stays in the temporary file.
    struct stat status {};
    if (::lstat(handle->PathName, &status) != 0) {
        return 1;
    }
    // One step: at every moment the file holds the old or the new content.
    // The directory is not synced as well: that would only make the new
    // name durable sooner, at the price of a second wait for the device,
    // while either content is complete under the name at any time.
    return std::rename(handle->TempPathName, handle->PathName) == 0 ? 0 : 1;
}

int close(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    const int result = flush(handle);
    for (configuration_section *section = handle->FirstSection; section != nullptr;) {
        section = configuration_section_free(section);
    }
    support::release_string(handle->PathName);
    support::release_string(handle->TempPathName);
    support::release(handle);
    return result;
}

} // namespace vestrik::configuration

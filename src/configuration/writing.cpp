#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "configuration/line.h"
#include "configuration/records.h"
#include "files/replacement.h"
#include "support/allocation.h"
#include "support/strings.h"

namespace vestrik::configuration {
namespace {

constexpr std::size_t output_buffer = 256 * 1024;

// Collects the pieces of many lines and hands them to the file in large
// blocks; one write per piece would cost more than the copying.
class Writer {
public:
    explicit Writer(files::Replacement &out) noexcept
        : out_{out}, buffer_{static_cast<char *>(support::allocate(output_buffer))},
          error_{buffer_ == nullptr ? ENOMEM : 0} {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { support::release(buffer_); }

    void line(const LinePieces &pieces) noexcept {
        for (const std::string_view piece : pieces) {
            put(piece);
        }
        put("\n");
    }

    // 0 when every byte reached the file, else the errno value of the
    // first failure.
    int finish() noexcept {
        drain();
        return error_;
    }

private:
    void put(std::string_view piece) noexcept {
        if (error_ != 0 || piece.empty()) {
            return;
        }
        if (piece.size() > output_buffer - used_) {
            drain();
            if (piece.size() > output_buffer) {
                if (error_ == 0) {
                    error_ = out_.write(piece.data(), piece.size());
                }
                return;
            }
        }
        std::memcpy(buffer_ + used_, piece.data(), piece.size());
        used_ += piece.size();
    }

    void drain() noexcept {
        if (error_ == 0 && used_ > 0) {
            error_ = out_.write(buffer_, used_);
        }
        used_ = 0;
    }

    files::Replacement &out_;
    char *buffer_;
    std::size_t used_ = 0;
    int error_;
};

int write_records(files::Replacement &out, const vestrik_configuration &handle) noexcept {
    Writer writer{out};
    for (const Section *section = handle.first_section; section != nullptr; section = section->next) {
        // The first section of the list holds the lines before the first
        // header, which have no header of their own.
        if (section != handle.first_section) {
            writer.line(header_pieces(text_of(section->name), text_of(section->comment)));
        }
        for (const Entry *entry = section->first; entry != nullptr; entry = entry->next) {
            writer.line(entry_pieces(entry->key, entry->value().value_or(std::string_view{}), entry->comment()));
        }
    }
    return writer.finish();
}

// 1 with errno set to error.
int failed(int error) noexcept {
    errno = error;
    return 1;
}

// What a flush could not put in place goes to temporary_path, where the
// caller finds it (itself replaced safely); the result stays 1 with the
// first failure's errno.
int keep_aside(const vestrik_configuration &handle, files::Replacement &out, int error) noexcept {
    if (out.method() != files::Method::none) {
        if (out.keep_as(handle.temporary_path) != 0) {
            out.abandon();
        }
        return failed(error);
    }
    files::Replacement aside;
    if (aside.begin(handle.temporary_path) == 0 && write_records(aside, handle) == 0) {
        (void)aside.commit();
    }
    return failed(error);
}

int write_back(const vestrik_configuration &handle) noexcept {
    files::Replacement out;
    // A file deleted since it was opened is not brought back, nor is
    // anything else that took its name replaced.
    struct stat status {};
    if (::stat(handle.path, &status) != 0) {
        return keep_aside(handle, out, errno);
    }
    if (const int error = out.begin(handle.path); error != 0) {
        return error == EISDIR || error == EINVAL ? keep_aside(handle, out, error) : failed(error);
    }
    if (const int error = write_records(out, handle); error != 0) {
        out.abandon();
        return failed(error);
    }
    if (const int error = out.commit(); error != 0) {
        return keep_aside(handle, out, error);
    }
    return 0;
}

} // namespace

int flush(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    // Records that hold only part of the file must never replace it.
    if (handle->incomplete) {
        errno = EIO;
        return 1;
    }
    if (!handle->changed) {
        return 0;
    }
    return write_back(*handle);
}

int close(configuration_handle handle) noexcept {
    if (handle == nullptr) {
        return 0;
    }
    const int result = flush(handle);
    // The caller learns from errno why the flush failed.
    const int error = errno;
    release_records(handle);
    support::release_string(handle->path);
    support::release_string(handle->temporary_path);
    support::release(handle);
    errno = error;
    return result;
}

} // namespace vestrik::configuration

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configuration/line.h"
#include "configuration/records.h"
#include "support/allocation.h"
#include "support/environment.h"
#include "support/strings.h"

#ifndef VESTRIK_DEFAULT_CONFIGURATION
#define VESTRIK_DEFAULT_CONFIGURATION "/usr/local/etc/vestrik.conf"
#endif

namespace vestrik::configuration {
namespace {

// Each read takes at most this much, so that the lines are taken apart
// while their bytes are still in the cache.
constexpr std::size_t read_piece = 256 * 1024;
// The text is held in blocks of at most this size (a longer line gets a
// block of its own): the allocator then takes them from memory it keeps,
// where one block of the whole file would come fresh from the system on
// every open, each page faulted in again.
constexpr std::size_t text_block = 1024 * 1024;
// The least block at all: a file that grows from nothing reads into it.
constexpr std::size_t small_file = 4096;

// Builds the records line by line. Reading always appends, so the current
// section is the last one: no list is walked.
class Reader {
public:
    explicit Reader(configuration_handle handle) noexcept : handle_{handle} {}

    // line is NUL-terminated at length and stays where it is: the records
    // point into it. false when it cannot be held (out of memory): reading
    // has to stop there.
    bool take(char *line, std::size_t length) noexcept {
        ++lines_read_;
        // Numbers beyond the field's range are not told apart: they read as
        // none.
        line_number_ = lines_read_ <= last_line ? static_cast<std::uint32_t>(lines_read_) : no_line;
        const ParsedLine parsed = parse_line({line, length});
        if (parsed.kind == LineKind::Header) {
            return take_header(parsed);
        }
        Entry *entry = new_entry(handle_);
        if (entry == nullptr) {
            return false;
        }
        entry->line = line_number_;
        entry->key = empty_text;
        if (parsed.kind == LineKind::Comment) {
            entry->rest = line;
            entry->value_length = no_value;
        } else {
            if (!parsed.key.empty()) {
                // The "=" after the key ends it.
                line[parsed.key.size()] = '\0';
                entry->key = line;
            }
            const std::string_view value = parsed.value.value_or(std::string_view{});
            // The comment follows the value and runs to the line's end; a
            // line of white space alone has neither.
            entry->rest = value.data() != nullptr ? value.data() : empty_text;
            entry->value_length = static_cast<std::uint32_t>(value.size());
        }
        link_entry(handle_->last_section, entry);
        return true;
    }

private:
    bool take_header(const ParsedLine &parsed) noexcept {
        // The name is ended where its "]" (or the line) ends; only a header
        // without "]" whose comment follows the name at once needs a copy.
        char *end = const_cast<char *>(parsed.name.data()) + parsed.name.size();
        char *copy = nullptr;
        if (*end != ']' && *end != '\0' && (copy = copy_text(parsed.name)) == nullptr) {
            return false;
        }
        Section *section = new_section(handle_);
        if (section == nullptr) {
            support::release(copy);
            return false;
        }
        if (copy == nullptr) {
            *end = '\0';
        }
        section->name = copy != nullptr ? copy : parsed.name.data();
        section->own_name = copy != nullptr ? 1 : 0;
        section->comment = parsed.comment.empty() ? empty_text : parsed.comment.data();
        section->line = line_number_;
        link_section(handle_, section);
        return true;
    }

    configuration_handle handle_;
    std::uint64_t lines_read_ = 0;
    std::uint32_t line_number_ = no_line;
};

// Reads every line of the file into the handle; 0, or the errno value when
// reading stopped early (EILSEQ for a NUL byte, which no text can hold).
int read_lines(int fd, std::size_t expected, configuration_handle handle) noexcept {
    Reader reader{handle};
    // Room for the size the file had (up to a block), one more byte for the
    // NUL that ends a last line without LF.
    std::size_t capacity = std::clamp(expected + 1, small_file, text_block);
    char *block = new_text(handle, capacity);
    if (block == nullptr) {
        return ENOMEM;
    }
    std::size_t start = 0;  // the unfinished line begins here
    std::size_t filled = 0; // bytes read into the block
    std::size_t total = 0;  // bytes read
    for (;;) {
        if (filled + 1 == capacity) {
            // The block is full: the unfinished line moves to the next one.
            // Its size is what the file has left (as its size said), up to a
            // block, and room for a line longer than that.
            const std::size_t carried = filled - start;
            const std::size_t left = expected > total ? expected - total : 0;
            const std::size_t grown =
                std::max({carried * 2 + 1, std::min(text_block, carried + left + 1), small_file});
            char *larger = new_text(handle, grown);
            if (larger == nullptr) {
                return ENOMEM;
            }
            std::memcpy(larger, block + start, carried);
            block = larger;
            capacity = grown;
            start = 0;
            filled = carried;
        }
        const ssize_t got = ::read(fd, block + filled, std::min(read_piece, capacity - 1 - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            if (start == filled) {
                return 0; // the final LF ended the last line
            }
            block[filled] = '\0';
            return reader.take(block + start, filled - start) ? 0 : ENOMEM; // a last line without LF
        }
        // Texts end at a NUL byte, so the line holding one cannot be kept:
        // the lines before it are, and reading stops there.
        char *const nul = static_cast<char *>(std::memchr(block + filled, '\0', static_cast<std::size_t>(got)));
        char *const end = nul != nullptr ? nul : block + filled + got;
        char *line = block + start;
        while (char *newline = static_cast<char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
            *newline = '\0';
            if (!reader.take(line, static_cast<std::size_t>(newline - line))) {
                return ENOMEM;
            }
            line = newline + 1;
        }
        if (nul != nullptr) {
            return EILSEQ;
        }
        start = static_cast<std::size_t>(line - block);
        filled += static_cast<std::size_t>(got);
        total += static_cast<std::size_t>(got);
    }
}

configuration_handle new_handle(const char *path) noexcept {
    auto *handle =
        static_cast<configuration_handle>(support::allocate_zeroed(sizeof(vestrik_configuration)));
    if (handle == nullptr) {
        return nullptr;
    }
    handle->path = support::string_dup(path);
    handle->temporary_path = handle->path != nullptr ? support::string_cat(handle->path, ".tmp") : nullptr;
    if (handle->temporary_path == nullptr) {
        close(handle);
        return nullptr;
    }
    return handle;
}

// The file at path, opened for reading only when it is a regular file:
// a FIFO would make the open wait, a device (/dev/zero) would never end.
// -1 with errno (EISDIR, or EINVAL for any other kind) otherwise.
int open_regular(const char *path, struct stat &info) noexcept {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

char *default_filename() noexcept {
    const char *home = support::environment("VESTRIK_HOME");
    if (home != nullptr) {
        return support::string_cat(home, "/etc/vestrik.conf");
    }
    return support::string_dup(VESTRIK_DEFAULT_CONFIGURATION);
}

configuration_handle open(const char *path) noexcept {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    Handle handle{new_handle(path)};
    if (!handle) {
        errno = ENOMEM;
        return nullptr;
    }
    struct stat info {};
    const int fd = open_regular(handle->path, info);
    if (fd < 0) {
        const int error = errno;
        handle.reset();
        errno = error;
        return nullptr;
    }
    Section *leading = new_section(handle.get());
    if (leading == nullptr) {
        handle->error = ENOMEM;
    } else {
        leading->comment = empty_text;
        link_section(handle.get(), leading);
        handle->error = read_lines(fd, static_cast<std::size_t>(info.st_size), handle.get());
    }
    handle->incomplete = handle->error != 0;
    ::close(fd);
    return handle.release();
}

configuration_handle create(const char *path) noexcept {
    if (path == nullptr) {
        return nullptr;
    }
    if (configuration_handle handle = open(path)) {
        return handle;
    }
    // Only where no file exists: an existing file that could not be read
    // (no permission, out of memory) must not be emptied.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    ::close(descriptor);
    return open(path);
}

} // namespace vestrik::configuration

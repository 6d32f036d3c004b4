#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "configuration/line.h"
#include "configuration/records.h"
#include "support/allocation.h"
#include "support/strings.h"

#ifndef VESTRIK_DEFAULT_CONFIGURATION
#define VESTRIK_DEFAULT_CONFIGURATION "/usr/local/etc/vestrik.conf"
#endif

namespace vestrik::configuration {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct BlockReleaser {
    void operator()(char *block) const noexcept { support::release(block); }
};
using Block = std::unique_ptr<char, BlockReleaser>;

// Lines are read in blocks into a buffer on the stack, which a line longer
// than it replaces by a growing one on the heap. No large block is taken
// from the heap for a file of ordinary lines: that would make the allocator
// tidy up all its free small blocks first, which costs more than the whole
// rest of the reading when many records were released just before.
constexpr std::size_t stack_buffer = 16 * 1024;

// Builds the records line by line. Reading always appends, so the current
// section is the last one and last_entry its last entry: no list is walked.
class Reader {
public:
    explicit Reader(configuration_handle handle) noexcept
        : handle_{handle}, section_{handle->FirstSection} {}

    // line holds no NUL byte. false when it cannot be held (out of memory):
    // reading has to stop there.
    bool take(std::string_view line) noexcept {
        const ParsedLine parsed = parse_line(line);
        // Numbers beyond INT_MAX are not told apart: they read as none.
        line_number_ = line_number_ < INT_MAX ? line_number_ + 1 : 0;
        // The comment is always the line's tail, so it is NUL-terminated.
        const char *comment = parsed.comment.empty() ? "" : parsed.comment.data();
        if (parsed.kind == LineKind::Header) {
            configuration_section *section = link_section(handle_, section_, parsed.name, comment);
            if (section == nullptr) {
                return false;
            }
            section->LineNumber = line_number_;
            section_ = section;
            last_entry_ = nullptr;
            return true;
        }
        configuration_entry *entry =
            link_entry(section_, last_entry_, parsed.key, parsed.value, comment);
        if (entry == nullptr) {
            return false;
        }
        entry->LineNumber = line_number_;
        last_entry_ = entry;
        return true;
    }

private:
    configuration_handle handle_;
    configuration_section *section_;
    configuration_entry *last_entry_ = nullptr;
    int line_number_ = 0;
};

// Reads every line of file into the handle. false when reading stopped
// early (stream error, out of memory, a NUL byte).
bool read_lines(std::FILE *file, configuration_handle handle) noexcept {
    char local[stack_buffer + 1];
    Block heap;
    char *buffer = local;
    std::size_t capacity = stack_buffer;
    Reader reader{handle};
    std::size_t held = 0; // bytes of an unfinished line at the buffer's start
    for (;;) {
        if (held == capacity) {
            // One line fills the buffer: make room for the rest of it.
            const std::size_t grown = capacity * 2;
            Block larger{static_cast<char *>(support::allocate(grown + 1))};
            if (!larger) {
                return false;
            }
            std::memcpy(larger.get(), buffer, held);
            heap = std::move(larger);
            buffer = heap.get();
            capacity = grown;
        }
        const std::size_t got = std::fread(buffer + held, 1, capacity - held, file);
        if (got == 0) {
            if (std::ferror(file) != 0) {
                return false; // the unfinished line is dropped
            }
            if (held == 0) {
                return true; // the final LF ended the last line
            }
            buffer[held] = '\0';
            return reader.take({buffer, held}); // a last line without LF
        }
        // Texts end at a NUL byte, so the line holding one cannot be kept:
        // the lines before it are, and reading stops there.
        char *const nul = static_cast<char *>(std::memchr(buffer + held, '\0', got));
        char *start = buffer;
        char *const end = nul != nullptr ? nul : buffer + held + got;
        while (char *newline =
                   static_cast<char *>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)))) {
            *newline = '\0';
            if (!reader.take({start, static_cast<std::size_t>(newline - start)})) {
                return false;
            }
            start = newline + 1;
        }
        if (nul != nullptr) {
            return false;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(buffer, start, held);
    }
}

configuration_handle new_handle(const char *path) noexcept {
    auto *handle =
        static_cast<configuration_handle>(support::allocate_zeroed(sizeof(vestrik_configuration)));
    if (handle == nullptr) {
        return nullptr;
    }
    handle->PathName = support::string_dup(path);
    handle->TempPathName =
        handle->PathName != nullptr ? support::string_cat(handle->PathName, ".tmp") : nullptr;
    if (handle->TempPathName == nullptr) {
        close(handle);
        return nullptr;
    }
    return handle;
}

} // namespace

char *default_filename() noexcept {
    const char *home = std::getenv("VESTRIK_HOME");
    if (home != nullptr) {
        return support::string_cat(home, "/etc/vestrik.conf");
    }
    return support::string_dup(VESTRIK_DEFAULT_CONFIGURATION);
}

configuration_handle open(const char *path) noexcept {
    Handle handle{new_handle(path)};
    if (!handle) {
        return nullptr;
    }
    File file{std::fopen(handle->PathName, "rt")};
    if (!file) {
        return nullptr;
    }
    // The blocks go straight into the reader's buffer (and the stream
    // takes no buffer of its own from the heap).
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    handle->FirstSection = section_alloc_new(handle.get(), nullptr, nullptr, "");
    if (handle->FirstSection == nullptr || !read_lines(file.get(), handle.get())) {
        handle->IsIncomplete = 1;
    }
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

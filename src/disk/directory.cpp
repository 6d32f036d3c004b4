// The directory as a caller-owned handle: parsed from a listing or read
// from the drive, then looked into entry by entry.
#include <cstdlib>
#include <memory>
#include <new>

#include "disk/listing.h"
#include "disk/text.h"
#include "vestrik_disk.h"

namespace {

// Holds a parsed directory listing for a C caller and answers questions about it by index or by
// name pattern. A directory comes from bytes the caller has, or from the drive, in which case the
// listing is read as a file and goes through the same parser. Headers and entries are handed out
// as pointers into the directory, so they are valid only until it is freed.
bool matches(const char *pattern, const char *name) {
    std::size_t i = 0;
    for (; pattern[i] != '\0'; ++i) {
        // The rest of the pattern is ignored after a star: "A*B" matches "AX", and "A*" matches
        // "A" itself.
        if (pattern[i] == '*') {
            return true;
        }
        // A question mark needs a character to stand for, so "AB?" does not match "AB".
        if (name[i] == '\0' || (pattern[i] != '?' && pattern[i] != name[i])) {
            return false;
        }
    }
    // Without a star both must end together: "AB" does not match "ABC".
    return name[i] == '\0';
}

} // namespace

extern "C" {

vestrik_disk_directory *vestrik_disk_directory_parse(const void *listing, size_t length) {
    vestrik_disk_directory *directory = vestrik::support::create<vestrik_disk_directory>();
    // A null listing gives an empty directory, not a failure; null is returned when memory runs
    // out or parsing throws.
    if (directory == nullptr || listing == nullptr) {
        return directory;
    }
    try {
        vestrik::disk::parse_listing({static_cast<const std::uint8_t *>(listing), length}, *directory);
        return directory;
    } catch (...) {
        vestrik::support::destroy(directory);
        return nullptr;
    }
}

int vestrik_disk_directory_read(cbm_handle handle, unsigned char device, vestrik_disk_directory **directory,
                                vestrik_disk_status *status) {
    if (directory == nullptr) {
        vestrik::disk::set_no_answer(status, "invalid arguments");
        return VESTRIK_DISK_INVALID;
    }
    *directory = nullptr;
    unsigned char *listing = nullptr;
    size_t size = 0;
    const int result =
        vestrik_disk_read_file(handle, device, "$", 1, VESTRIK_DISK_TYPE_UNKNOWN, &listing, &size, nullptr, nullptr,
                               status);
    // Takes ownership before the result is checked, because a failed read can still hand over the
    // bytes received so far.
    const std::unique_ptr<unsigned char, decltype(&vestrik_disk_free)> owned(listing, &vestrik_disk_free);
    if (result != VESTRIK_DISK_OK) {
        return result;
    }
    *directory = vestrik_disk_directory_parse(listing, size);
    return *directory != nullptr ? VESTRIK_DISK_OK : VESTRIK_DISK_NO_MEMORY;
}

void vestrik_disk_directory_free(vestrik_disk_directory *directory) { vestrik::support::destroy(directory); }

const vestrik_disk_header *vestrik_disk_directory_header(const vestrik_disk_directory *directory) {
    return directory != nullptr ? &directory->header : nullptr;
}

size_t vestrik_disk_directory_count(const vestrik_disk_directory *directory) {
    return directory != nullptr ? directory->entries.size() : 0;
}

const vestrik_disk_entry *vestrik_disk_directory_entry(const vestrik_disk_directory *directory, size_t index) {
    // An index past the end gives null, so a caller can also step through the entries until null
    // comes back.
    if (directory == nullptr || index >= directory->entries.size()) {
        return nullptr;
    }
    return &directory->entries[index];
}

int vestrik_disk_name_matches(const char *pattern, const char *name) {
    return pattern != nullptr && name != nullptr && matches(pattern, name) ? 1 : 0;
}

// Gives the index of the first match in listing order, so "*" finds entry 0 of a directory that
// has entries; -1 stands for no match or a null argument.
long vestrik_disk_directory_find(const vestrik_disk_directory *directory, const char *pattern) {
    if (directory == nullptr || pattern == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < directory->entries.size(); ++i) {
        if (matches(pattern, directory->entries[i].name.text)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

} // extern "C"

// The "$" listing as any drive (or a broken one) may send it, parsed by the
// library: no crash, no read past the bytes given (ASan), every text
// terminated within its field, name lengths within the name's field, and a
// search by an entry's own name finds an entry at or before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vestrik_disk.h"

namespace {

void expect_terminated(const char *text, std::size_t size) {
    if (std::memchr(text, '\0', size) == nullptr)
        std::abort();
}

void check_name(const vestrik_disk_name &name) {
    if (name.length > VESTRIK_DISK_NAME_BYTES)
        std::abort();
    expect_terminated(name.text, sizeof name.text);
    expect_terminated(name.behind_quote, sizeof name.behind_quote);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    // A copy of exactly the input's size, so any read past it is reported.
    auto *listing = static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size));
    if (size != 0)
        std::memcpy(listing, data, size);
    vestrik_disk_directory *directory = vestrik_disk_directory_parse(size == 0 ? nullptr : listing, size);
    std::free(listing);
    if (directory == nullptr)
        return 0;
    const vestrik_disk_header *header = vestrik_disk_directory_header(directory);
    if (header == nullptr)
        std::abort();
    check_name(header->name);
    expect_terminated(header->id, sizeof header->id);
    expect_terminated(header->dos_type, sizeof header->dos_type);
    const std::size_t count = vestrik_disk_directory_count(directory);
    for (std::size_t index = 0; index < count; ++index) {
        const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory, index);
        if (entry == nullptr)
            std::abort();
        check_name(entry->name);
        expect_terminated(entry->type_text, sizeof entry->type_text);
        if (std::strlen(entry->type_text) > 3)
            std::abort();
        // Wildcards in a listed name are matched as patterns, so only a
        // plain name must find itself (or an earlier entry of that name).
        if (std::strpbrk(entry->name.text, "*?") == nullptr) {
            const long found = vestrik_disk_directory_find(directory, entry->name.text);
            if (found < 0 || static_cast<std::size_t>(found) > index)
                std::abort();
        }
    }
    if (vestrik_disk_directory_entry(directory, count) != nullptr)
        std::abort();
    vestrik_disk_directory_free(directory);
    return 0;
}

// The listing parser on any bytes: it never reads past the listing, every
// name keeps to its 16 bytes, and the texts stay terminated inside their
// fields.
#include "vestrik_disk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    vestrik_disk_directory *directory = vestrik_disk_directory_parse(data, size);
    if (directory == nullptr)
        std::abort();
    const auto check_name = [](const vestrik_disk_name &name) {
        if (name.length > VESTRIK_DISK_NAME_BYTES || std::memchr(name.text, 0, sizeof name.text) == nullptr ||
            std::memchr(name.behind_quote, 0, sizeof name.behind_quote) == nullptr)
            std::abort();
    };
    check_name(vestrik_disk_directory_header(directory)->name);
    for (std::size_t i = 0; i < vestrik_disk_directory_count(directory); ++i) {
        const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory, i);
        check_name(entry->name);
        if (std::memchr(entry->type_text, 0, sizeof entry->type_text) == nullptr)
            std::abort();
        (void)vestrik_disk_directory_find(directory, entry->name.text);
    }
    vestrik_disk_directory_free(directory);
    return 0;
}

// The "$" listing a drive sends as a BASIC program, turned into the header
// and the file entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include "support/allocation.h"
#include "vestrik_disk.h"

struct vestrik_disk_directory {
    vestrik_disk_header header{};
    vestrik::support::Vector<vestrik_disk_entry> entries;
};

namespace vestrik::disk {

// Never reads past the listing; a listing cut short gives what it held.
// Throws std::bad_alloc when memory runs out.
void parse_listing(std::span<const std::uint8_t> listing, vestrik_disk_directory &directory);

} // namespace vestrik::disk

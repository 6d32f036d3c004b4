// Any bytes as a G64 file. The reader either refuses them with a reason or
// gives tracks that the writer stores and the reader then reads back the
// same; the sectors a parsed image decodes to come out at a D64's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "media/g64.h"

namespace {
void require(bool condition) {
    if (!condition) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string reason;
    const auto image = vestrik::media::read_g64(std::span(data, size), &reason);
    if (!image) {
        require(!reason.empty());
        return 0;
    }
    const auto file = vestrik::media::write_g64(*image, &reason);
    require(file.has_value());
    const auto again = vestrik::media::read_g64(*file, &reason);
    require(again.has_value());
    require(again->positions == image->positions);
    if (const auto d64 = vestrik::media::d64_from_g64(*image, &reason)) {
        const std::size_t sectors = d64->size() % 257 == 0 ? d64->size() / 257 : d64->size() / 256;
        require(sectors == 683 || sectors == 768 || sectors == 802);
    }
    return 0;
}

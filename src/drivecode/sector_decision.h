// A sector as the DOS would judge it from the GCR bytes the head gave after
// two SYNCs: the 10 bytes of a header block and the 325 of the block after
// the next SYNC. The same tests in the same order as the DOS's read job:
// the header's mark ($08), its checksum (27), its ID (29); then the data
// block's mark ($07, else 22), its GCR codes (24), its checksum (23).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vestrik::drivecode {

inline constexpr std::size_t header_gcr_bytes = 10;
inline constexpr std::size_t data_gcr_bytes = 325;
inline constexpr std::size_t sector_size = 256;

struct HeaderFields {
    bool whole = false;        // every GCR code valid and the mark $08
    std::uint8_t mark = 0;
    std::uint8_t checksum = 0;
    std::uint8_t sector = 0;
    std::uint8_t track = 0;
    std::uint8_t id[2] = {};   // as the BAM holds them: $A2, $A3
    bool checksum_ok() const { return checksum == (sector ^ track ^ id[0] ^ id[1]); }
};

HeaderFields decode_header(std::span<const std::uint8_t, header_gcr_bytes> gcr);

struct SectorJudgement {
    // The DOS status of a read: 0, or 20, 22, 23, 24, 27, 29. A header
    // without its $08 mark gives 20 (the DOS finds no header for the
    // sector), with the data after it all the same.
    int code = 20;
    std::array<std::uint8_t, sector_size> data{};
};

SectorJudgement judge_sector(std::span<const std::uint8_t, header_gcr_bytes> header,
                             std::span<const std::uint8_t, data_gcr_bytes> data, const std::uint8_t (&id)[2]);

} // namespace vestrik::drivecode

/*
 * Turns the raw GCR of a header block and a data block into a DOS-style verdict plus the sector's
 * 256 bytes. The judging decodes both blocks, then tests them in a fixed order, and the first test
 * to fail sets the code. Nothing is kept between calls.
 */
#include "drivecode/sector_decision.h"

#include <algorithm>

#include "vestrik.h"

namespace vestrik::drivecode {
namespace {

constexpr std::uint8_t header_mark = 0x08;
constexpr std::uint8_t data_mark = 0x07;

// Decodes groups of 5 GCR bytes into 4; false when any code was not GCR.
bool decode_groups(const std::uint8_t *gcr, std::size_t groups, std::uint8_t *out) {
    bool valid = true;
    // A bad group does not end the loop, so the groups after it are still decoded.
    for (std::size_t group = 0; group < groups; ++group)
        if (gcr_5_to_4_decode(gcr + group * 5, out + group * 4, 5, 4) != 0)
            valid = false;
    return valid;
}

} // namespace

HeaderFields decode_header(std::span<const std::uint8_t, header_gcr_bytes> gcr) {
    std::uint8_t bytes[8] = {};
    const bool valid = decode_groups(gcr.data(), 2, bytes);
    HeaderFields header;
    header.mark = bytes[0];
    header.checksum = bytes[1];
    header.sector = bytes[2];
    header.track = bytes[3];
    // On the disk the second ID byte comes first.
    header.id[1] = bytes[4];
    header.id[0] = bytes[5];
    header.whole = valid && header.mark == header_mark;
    return header;
}

SectorJudgement judge_sector(std::span<const std::uint8_t, header_gcr_bytes> header_gcr,
                             std::span<const std::uint8_t, data_gcr_bytes> data_gcr, const std::uint8_t (&id)[2]) {
    SectorJudgement judgement;
    // 325 GCR bytes are 65 groups of 5, giving 65 x 4 = 260 bytes: the mark at 0, the data at 1 to
    // 256, the checksum at 257; the last two go unused.
    std::uint8_t block[260] = {};
    const bool data_valid = decode_groups(data_gcr.data(), data_gcr_bytes / 5, block);
    // Copied ahead of every test, so a caller gets the data with an error code too.
    std::copy(block + 1, block + 1 + sector_size, judgement.data.begin());
    const HeaderFields header = decode_header(header_gcr);
    if (!header.whole) {
        judgement.code = 20;
        return judgement;
    }
    if (!header.checksum_ok()) {
        judgement.code = 27;
        return judgement;
    }
    if (header.id[0] != id[0] || header.id[1] != id[1]) {
        judgement.code = 29;
        return judgement;
    }
    std::uint8_t checksum = 0;
    for (std::size_t i = 0; i < sector_size; ++i)
        checksum ^= block[1 + i];
    if (block[0] != data_mark)
        judgement.code = 22;
    else if (!data_valid)
        judgement.code = 24;
    else if (checksum != block[257])
        judgement.code = 23;
    else
        judgement.code = 0;
    return judgement;
}

} // namespace vestrik::drivecode

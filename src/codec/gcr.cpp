#include "codec/gcr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "support/guard.h"
#include "vestrik.h"

namespace vestrik::codec {
namespace {

// A nibble's 5-bit code.
constexpr std::array<std::uint8_t, 16> encodeGCR = {
    0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17, 0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15,
};

// A 5-bit code's nibble; 0xFF for the codes that encodeGCR never produces.
constexpr std::array<std::uint8_t, 32> decodeGCR = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00, 0x01, 0xFF, 0x0C, 0x04, 0x05,
    0xFF, 0xFF, 0x02, 0x03, 0xFF, 0x0F, 0x06, 0x07, 0xFF, 0x09, 0x0A, 0x0B, 0xFF, 0x0D, 0x0E, 0xFF,
};

// Bit c is set exactly when code c is invalid.
constexpr std::uint32_t invalid_code_mask = 0x911311FF;

constexpr bool tables_agree() {
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        if (decodeGCR[encodeGCR[nibble]] != nibble) {
            return false;
        }
    }
    for (unsigned code = 0; code < 32; ++code) {
        if (((invalid_code_mask >> code) & 1) != (decodeGCR[code] == 0xFF ? 1u : 0u)) {
            return false;
        }
    }
    return true;
}
static_assert(tables_agree(), "decodeGCR must invert encodeGCR and match the invalid-code mask");

// The two tables that do the work, built from the two above: a data byte
// as its ten stream bits, and ten stream bits (a high and a low code) as
// the data byte (bits 0-7) with its error pair at the top (bits 14 and 15).
// Each group then costs one lookup per data byte, whatever the codes.
constexpr unsigned code_bits_per_byte = 10;
constexpr std::uint32_t code_pair_bits = (1u << code_bits_per_byte) - 1;

constexpr auto byte_to_code_bits = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<std::uint16_t>(encodeGCR[byte >> 4] << 5 | encodeGCR[byte & 0x0F]);
    }
    return table;
}();

constexpr unsigned error_pair_shift = 14;

constexpr auto code_bits_to_byte = [] {
    std::array<std::uint16_t, 1u << code_bits_per_byte> table{};
    for (unsigned bits = 0; bits < table.size(); ++bits) {
        const unsigned high = bits >> 5;
        const unsigned low = bits & 0x1F;
        const unsigned byte = (decodeGCR[high] & 0x0F) << 4 | (decodeGCR[low] & 0x0F);
        const unsigned pair = ((invalid_code_mask >> high) & 1) << 1 | ((invalid_code_mask >> low) & 1);
        table[bits] = static_cast<std::uint16_t>(byte | pair << error_pair_shift);
    }
    return table;
}();


// A group's 40 stream bits sit in bits 39-0 of a 64-bit word, stream bit 0
// (the top bit of GCR byte 0) in bit 39. Data byte k's ten bits therefore
// start at word bit 30 - 10k, and GCR byte k at word bit 32 - 8k.
constexpr unsigned data_shift(std::size_t k) { return static_cast<unsigned>(30 - 10 * k); }
constexpr unsigned gcr_shift(std::size_t k) { return static_cast<unsigned>(32 - 8 * k); }

// GCR bytes 1-4 of a whole group as one big-endian word: one load or store
// instead of four.
std::uint32_t load_big_endian(const unsigned char *bytes) noexcept {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
}

void store_big_endian(unsigned char *bytes, std::uint32_t word) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    std::memcpy(bytes, &word, sizeof word);
}

// The checks both directions make, in this order: the result when they
// already decide the call (a null pointer or an empty source first, then no
// room), nothing when the group is to be converted.
std::optional<int> settled_by_arguments(const unsigned char *source, const unsigned char *dest,
                                        std::size_t source_length, std::size_t dest_length) noexcept {
    if (source == nullptr || dest == nullptr || source_length == 0) {
        return -1;
    }
    if (dest_length == 0) {
        return 0;
    }
    return std::nullopt;
}

// Everything but a whole group, and the argument checks: kept out of line,
// so that the whole-group paths need no registers saved.
[[gnu::noinline]] int encode_partial_group(const unsigned char *source, unsigned char *dest,
                                           std::size_t source_length, std::size_t dest_length) noexcept {
    if (const auto settled = settled_by_arguments(source, dest, source_length, dest_length)) {
        return *settled;
    }
    const std::size_t count = std::min({source_length, std::size_t{4}, dest_length});
    std::uint64_t stream = 0;
    for (std::size_t k = 0; k < count; ++k) {
        stream |= std::uint64_t{byte_to_code_bits[source[k]]} << data_shift(k);
    }
    // The byte after the last complete one carries the bits that are still
    // pending (zero-padded), when there is room for it.
    const std::size_t written = std::min(dest_length, count + 1);
    for (std::size_t k = 0; k < written; ++k) {
        dest[k] = static_cast<unsigned char>(stream >> gcr_shift(k));
    }
    return 0;
}

[[gnu::noinline]] int decode_partial_group(const unsigned char *source, unsigned char *dest,
                                           std::size_t source_length, std::size_t dest_length) noexcept {
    if (const auto settled = settled_by_arguments(source, dest, source_length, dest_length)) {
        return *settled;
    }
    std::uint64_t stream = 0;
    for (std::size_t k = 0; k < std::min(source_length, std::size_t{5}); ++k) {
        stream |= std::uint64_t{source[k]} << gcr_shift(k);
    }
    unsigned error = 0;
    for (std::size_t k = 0; k < std::min(dest_length, std::size_t{4}); ++k) {
        // Past the end of the source, a data byte is made only while the
        // ten bits from the previous byte's low code through this byte's
        // high code still hold something; the bits beyond count as zero.
        const bool source_exhausted = k + 1 >= source_length;
        if (source_exhausted && ((stream >> (data_shift(k) + 5)) & code_pair_bits) == 0) {
            break;
        }
        const unsigned entry = code_bits_to_byte[(stream >> data_shift(k)) & code_pair_bits];
        dest[k] = static_cast<unsigned char>(entry);
        error = (error | entry >> error_pair_shift) << 2;
    }
    return static_cast<int>(error);
}

} // namespace

int gcr_encode_group(const unsigned char *source, unsigned char *dest, std::size_t source_length,
                     std::size_t dest_length) noexcept {
    // A whole group is what almost every call converts: one test, four
    // lookups, five stores.
    if (source != nullptr && dest != nullptr && source_length >= 4 && dest_length >= 5) [[likely]] {
        const std::uint64_t stream = std::uint64_t{byte_to_code_bits[source[0]]} << data_shift(0) |
                                     std::uint64_t{byte_to_code_bits[source[1]]} << data_shift(1) |
                                     std::uint64_t{byte_to_code_bits[source[2]]} << data_shift(2) |
                                     std::uint64_t{byte_to_code_bits[source[3]]} << data_shift(3);
        dest[0] = static_cast<unsigned char>(stream >> gcr_shift(0));
        store_big_endian(dest + 1, static_cast<std::uint32_t>(stream));
        return 0;
    }
    return encode_partial_group(source, dest, source_length, dest_length);
}

int gcr_decode_group(const unsigned char *source, unsigned char *dest, std::size_t source_length,
                     std::size_t dest_length) noexcept {
    if (source != nullptr && dest != nullptr && source_length >= 5 && dest_length >= 4) [[likely]] {
        const std::uint64_t stream = std::uint64_t{source[0]} << gcr_shift(0) | load_big_endian(source + 1);
        const unsigned entry0 = code_bits_to_byte[(stream >> data_shift(0)) & code_pair_bits];
        const unsigned entry1 = code_bits_to_byte[(stream >> data_shift(1)) & code_pair_bits];
        const unsigned entry2 = code_bits_to_byte[(stream >> data_shift(2)) & code_pair_bits];
        const unsigned entry3 = code_bits_to_byte[(stream >> data_shift(3)) & code_pair_bits];
        dest[0] = static_cast<unsigned char>(entry0);
        dest[1] = static_cast<unsigned char>(entry1);
        dest[2] = static_cast<unsigned char>(entry2);
        dest[3] = static_cast<unsigned char>(entry3);
        // Shifted by 2k, data byte k's pair lands in bits 15-2k and 14-2k,
        // above the data bits; dropping those and making room for the two
        // clear bits gives the error value.
        const unsigned pairs = entry0 | entry1 >> 2 | entry2 >> 4 | entry3 >> 6;
        return static_cast<int>((pairs >> 8) << 2);
    }
    return decode_partial_group(source, dest, source_length, dest_length);
}

} // namespace vestrik::codec

using vestrik::support::guard;

// The stubs are flattened: a group costs little more than the call itself,
// so the internal function is inlined rather than reached by another jump.
extern "C" {

[[gnu::flatten]] int gcr_4_to_5_encode(const unsigned char *source, unsigned char *dest, size_t source_length,
                                      size_t dest_length) {
    return guard(-1, [&] { return vestrik::codec::gcr_encode_group(source, dest, source_length, dest_length); });
}

[[gnu::flatten]] int gcr_5_to_4_decode(const unsigned char *source, unsigned char *dest, size_t source_length,
                                      size_t dest_length) {
    return guard(-1, [&] { return vestrik::codec::gcr_decode_group(source, dest, source_length, dest_length); });
}

} // extern "C"

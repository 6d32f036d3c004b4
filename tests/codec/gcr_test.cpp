/*
 * Checks the library's GCR encoder and decoder, which turn four data bytes into five coded ones
 * and back. A slow model computes the expected result code and bytes one bit at a time from a
 * table of sixteen 5-bit codes, and is itself held to known groups. Library calls compared with
 * the model go through run, which detects reads past the source and writes past the destination.
 * Further tests feed the encoder's output to the decoder, or damage single codes to see which
 * error bits come back. Random data comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "guarded_memory.h"
#include "vestrik.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Codec = int (*)(const unsigned char *, unsigned char *, size_t, size_t);

// ---------------------------------------------------------------------------
// A literal, bit-at-a-time model of the group code to hold the library to.

constexpr std::array<unsigned, 16> code_of_nibble = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                                     0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};

// Invalid codes map to 0xF, the same value as the valid code 0x15, so a caller that must tell them
// apart also needs is_valid_code.
unsigned nibble_of_code(unsigned code) {
    const auto *found = std::find(code_of_nibble.begin(), code_of_nibble.end(), code);
    return found == code_of_nibble.end() ? 0xF : static_cast<unsigned>(found - code_of_nibble.begin());
}

bool is_valid_code(unsigned code) {
    return std::find(code_of_nibble.begin(), code_of_nibble.end(), code) != code_of_nibble.end();
}

std::vector<unsigned> invalid_codes() {
    std::vector<unsigned> codes;
    for (unsigned code = 0; code < 32; ++code) {
        if (!is_valid_code(code)) {
            codes.push_back(code);
        }
    }
    return codes;
}

// Stream bit i of bytes, most significant bit first; 0 beyond the end.
unsigned stream_bit(const Bytes &bytes, long i) {
    if (i < 0 || static_cast<size_t>(i / 8) >= bytes.size()) {
        return 0;
    }
    return (bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1;
}

unsigned stream_bits(const Bytes &bytes, long first, long count) {
    unsigned value = 0;
    for (long i = first; i < first + count; ++i) {
        value = value << 1 | stream_bit(bytes, i);
    }
    return value;
}

struct Outcome {
    int result;
    Bytes written;
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
    out << "result " << outcome.result << ", wrote";
    for (unsigned byte : outcome.written) {
        out << ' ' << std::hex << byte << std::dec;
    }
    return out;
}

Outcome model_encode(const Bytes &source, size_t dest_length) {
    if (source.empty()) {
        return {-1, {}};
    }
    // Capping by dest_length loses nothing: n output bytes hold 8n bits, and n source bytes
    // already supply 10n.
    const size_t count = std::min({source.size(), size_t{4}, dest_length});
    std::vector<unsigned> bits;
    for (size_t k = 0; k < count; ++k) {
        for (unsigned code : {code_of_nibble[source[k] >> 4], code_of_nibble[source[k] & 0xF]}) {
            for (int b = 4; b >= 0; --b) {
                bits.push_back((code >> b) & 1);
            }
        }
    }
    Outcome outcome{0, {}};
    // One to four source bytes give 10, 20, 30 or 40 bits, which fill count + 1 bytes after
    // padding with zeros. For 0x12 the codes 01011 and 10010 become 01011100 10000000, that is
    // 0x5C 0x80.
    const size_t bytes = std::min(dest_length, count + 1);
    for (size_t k = 0; k < bytes; ++k) {
        unsigned byte = 0;
        for (size_t b = 8 * k; b < 8 * k + 8; ++b) {
            byte = byte << 1 | (b < bits.size() ? bits[b] : 0);
        }
        outcome.written.push_back(static_cast<unsigned char>(byte));
    }
    return outcome;
}

Outcome model_decode(const Bytes &source, size_t dest_length) {
    if (source.empty()) {
        return {-1, {}};
    }
    Outcome outcome{0, {}};
    for (size_t k = 0; k < std::min(dest_length, size_t{4}); ++k) {
        const long first = 10 * static_cast<long>(k);
        // The ten bits of output byte k end in source byte k + 1, so under this condition they run
        // past the source. Decoding then stops if the previous low code and this high code are all
        // zero. For 0x5C 0x80, byte 1 still sees the earlier 10010 and is written as 0xFF; byte 2
        // finds only zeros and ends the loop.
        if (k + 1 >= source.size()) {
            const long stop_first = std::max(first - 5, 0L);
            if (stream_bits(source, stop_first, first + 5 - stop_first) == 0) {
                break;
            }
        }
        const unsigned high = stream_bits(source, first, 5);
        const unsigned low = stream_bits(source, first + 5, 5);
        outcome.written.push_back(static_cast<unsigned char>(nibble_of_code(high) << 4 | nibble_of_code(low)));
        // Two flag bits per byte, high code above low. The shift after every byte moves earlier
        // flags up, so a bad first high code in four bytes ends as 2 << 8 = 0x200, and the lowest
        // two bits of the result stay 0.
        const int pair = (is_valid_code(high) ? 0 : 2) | (is_valid_code(low) ? 0 : 1);
        outcome.result = (outcome.result | pair) << 2;
    }
    return outcome;
}

// ---------------------------------------------------------------------------
// Running the library: the source ends on the last readable byte, and the
// destination is followed by canary bytes. A call runs twice, with two
// different canaries, so that a byte the call must not write cannot pass
// for one it wrote with the canary's value.

Outcome run(Codec codec, const Bytes &source, size_t dest_length) {
    constexpr size_t slack = 8;
    GuardedMemory memory;
    const unsigned char *placed = memory.place(source.data(), source.size());
    Outcome outcomes[2];
    const unsigned char canaries[2] = {0xA5, 0x5A};
    for (int pass = 0; pass < 2; ++pass) {
        Bytes dest(dest_length + slack, canaries[pass]);
        outcomes[pass].result = codec(placed, dest.data(), source.size(), dest_length);
        // The written length is found by trimming canary bytes from the end. Starting in the slack
        // makes an overrun show up as a length above dest_length.
        size_t written = dest.size();
        while (written > 0 && dest[written - 1] == canaries[pass]) {
            --written;
        }
        EXPECT_LE(written, dest_length) << "wrote past the destination";
        outcomes[pass].written.assign(dest.begin(), dest.begin() + static_cast<long>(written));
    }
    // A written byte may equal one canary but not both.
    Outcome outcome = outcomes[0].written.size() >= outcomes[1].written.size() ? outcomes[0] : outcomes[1];
    EXPECT_EQ(outcomes[0].result, outcomes[1].result);
    return outcome;
}

Bytes random_bytes(std::mt19937 &random, size_t length, bool sparse) {
    Bytes bytes(length);
    for (auto &byte : bytes) {
        // Sparse sources have long runs of zero bits, which is where
        // decoding stops early.
        byte = static_cast<unsigned char>(sparse && random() % 2 ? 0 : random() & 0xFF);
    }
    return bytes;
}

// ---------------------------------------------------------------------------

TEST(Gcr, NamedGroups) {
    // Decoding 0x52 alone takes 01010 as nibble 0, then 010 padded to 01000, an invalid code: the
    // byte is 0x0F and the result 4. Five zero bytes are a complete group, so the early stop does
    // not apply and all four bytes come back as 0xFF, with result 0xFF << 2 = 0x3FC.
    struct Case {
        Codec codec;
        Bytes source;
        size_t dest_length;
        Outcome expected;
    } cases[] = {
        {gcr_4_to_5_encode, {0x01, 0x23, 0x45, 0x67}, 5, {0, {0x52, 0xE5, 0x37, 0x3E, 0xD7}}},
        {gcr_4_to_5_encode, {0x01, 0x23, 0x45, 0x67}, 4, {0, {0x52, 0xE5, 0x37, 0x3E}}},
        {gcr_4_to_5_encode, {0x00, 0x00, 0x00, 0x00}, 5, {0, {0x52, 0x94, 0xA5, 0x29, 0x4A}}},
        {gcr_4_to_5_encode, {0x12}, 2, {0, {0x5C, 0x80}}},
        {gcr_4_to_5_encode, {0x12}, 7, {0, {0x5C, 0x80}}},
        {gcr_4_to_5_encode, {0x12}, 1, {0, {0x5C}}},
        {gcr_4_to_5_encode, {0xFF}, 2, {0, {0xAD, 0x40}}},
        {gcr_4_to_5_encode, {0x01, 0x23, 0x45}, 9, {0, {0x52, 0xE5, 0x37, 0x3C}}},
        {gcr_5_to_4_decode, {0x52, 0xE5, 0x37, 0x3E, 0xD7}, 4, {0, {0x01, 0x23, 0x45, 0x67}}},
        {gcr_5_to_4_decode, {0x02, 0xE5, 0x37, 0x3E, 0xD7}, 4, {0x200, {0xF1, 0x23, 0x45, 0x67}}},
        {gcr_5_to_4_decode, {0x52, 0xE5, 0x37, 0x3E, 0xD0}, 4, {0x4, {0x01, 0x23, 0x45, 0x6F}}},
        {gcr_5_to_4_decode, {0, 0, 0, 0, 0}, 4, {0x3FC, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {gcr_5_to_4_decode, {0, 0, 0, 0, 0}, 2, {0x3C, {0xFF, 0xFF}}},
        {gcr_5_to_4_decode, {0x5C, 0x80}, 1, {0, {0x12}}},
        {gcr_5_to_4_decode, {0x5C, 0x80}, 4, {0xC, {0x12, 0xFF}}},
        {gcr_5_to_4_decode, {0x07}, 4, {0, {}}},
        {gcr_5_to_4_decode, {0x52}, 1, {0x4, {0x0F}}},
        {gcr_5_to_4_decode, {0x00, 0x00}, 4, {0xC, {0xFF}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.codec, c.source, c.dest_length), c.expected)
            << (c.codec == gcr_4_to_5_encode ? "encode" : "decode") << " of " << c.source.size()
            << " bytes into " << c.dest_length;
    }
}

TEST(Gcr, TheModelAgreesWithTheNamedGroups) {
    // The model is what the other tests trust; hold it to two known groups.
    EXPECT_EQ(model_encode({0x01, 0x23, 0x45, 0x67}, 5), (Outcome{0, {0x52, 0xE5, 0x37, 0x3E, 0xD7}}));
    EXPECT_EQ(model_decode({0x5C, 0x80}, 4), (Outcome{0xC, {0x12, 0xFF}}));
    EXPECT_EQ(invalid_codes().size(), 16u);
    std::uint32_t mask = 0;
    for (unsigned code : invalid_codes()) {
        mask |= 1u << code;
    }
    // One bit per invalid code, so the set itself is pinned down and not just its size: codes 0 to
    // 8, 0x0C, 0x10, 0x11, 0x14, 0x18, 0x1C and 0x1F.
    EXPECT_EQ(mask, 0x911311FFu);
}

// Every combination of short and long sources and destinations, on random
// and on zero-heavy data, gives exactly what the model gives.
TEST(Gcr, PartialGroupsAndShortDestinationsMatchTheModel) {
    std::mt19937 random(20261220);
    // Lengths go beyond a group of four or five bytes, so surplus source and destination bytes
    // must have no effect on the result.
    for (size_t source_length = 1; source_length <= 7; ++source_length) {
        for (size_t dest_length = 0; dest_length <= 7; ++dest_length) {
            for (int sample = 0; sample < 300; ++sample) {
                const Bytes source = random_bytes(random, source_length, sample % 2 == 1);
                ASSERT_EQ(run(gcr_4_to_5_encode, source, dest_length), model_encode(source, dest_length))
                    << "encode " << source_length << " into " << dest_length;
                ASSERT_EQ(run(gcr_5_to_4_decode, source, dest_length), model_decode(source, dest_length))
                    << "decode " << source_length << " into " << dest_length;
            }
        }
    }
}

TEST(Gcr, ArgumentChecks) {
    GuardedMemory memory;
    // Any read of this source faults: the checks must settle the call first.
    const unsigned char *unreadable = memory.inaccessible();
    unsigned char dest[8];
    // A null pointer or a source length of 0 gives -1, even when the destination length is 0. With
    // both pointers set and a nonempty source, a destination length of 0 is a success that neither
    // reads nor writes.
    struct Case {
        const unsigned char *source;
        unsigned char *dest;
        size_t source_length, dest_length;
        int expected;
    } cases[] = {
        {nullptr, dest, 4, 5, -1},   {unreadable, nullptr, 4, 5, -1}, {nullptr, nullptr, 4, 5, -1},
        {unreadable, dest, 0, 5, -1}, {unreadable, dest, 0, 0, -1},   {nullptr, dest, 4, 0, -1},
        {unreadable, nullptr, 4, 0, -1}, {unreadable, dest, 4, 0, 0},  {unreadable, dest, 5, 0, 0},
    };
    for (Codec codec : {gcr_4_to_5_encode, gcr_5_to_4_decode}) {
        for (const Case &c : cases) {
            std::fill(std::begin(dest), std::end(dest), 0xA5);
            EXPECT_EQ(codec(c.source, c.dest, c.source_length, c.dest_length), c.expected)
                << (c.source == nullptr) << (c.dest == nullptr) << ' ' << c.source_length << ' ' << c.dest_length;
            EXPECT_TRUE(std::all_of(std::begin(dest), std::end(dest), [](unsigned char b) { return b == 0xA5; }));
        }
    }
}

Bytes encode_group(const Bytes &data) {
    Bytes gcr(5);
    // Callers pass four bytes, which fill all five. EXPECT is used because ASSERT cannot appear in
    // a function that returns a value.
    EXPECT_EQ(gcr_4_to_5_encode(data.data(), gcr.data(), data.size(), gcr.size()), 0);
    return gcr;
}

// ASSERT leaves just this helper on failure; the calling loop goes on to its next group.
void expect_round_trip(const Bytes &data) {
    const Bytes gcr = encode_group(data);
    Bytes back(4);
    ASSERT_EQ(gcr_5_to_4_decode(gcr.data(), back.data(), gcr.size(), back.size()), 0);
    ASSERT_EQ(back, data);
}

TEST(Gcr, EveryTwoBytePrefixRoundTrips) {
    std::mt19937 random(1541);
    for (unsigned prefix = 0; prefix < 65536; ++prefix) {
        const auto high = static_cast<unsigned char>(prefix >> 8);
        const auto low = static_cast<unsigned char>(prefix);
        expect_round_trip({high, low, static_cast<unsigned char>(random()), static_cast<unsigned char>(random())});
        // Two bytes alone make three GCR bytes, which give the two back.
        Bytes gcr(3);
        // The 20 code bits take three bytes, and asking the decoder for exactly two keeps the four
        // padding bits from being read as part of a third.
        const unsigned char pair[2] = {high, low};
        ASSERT_EQ(gcr_4_to_5_encode(pair, gcr.data(), 2, 3), 0);
        unsigned char back[2];
        ASSERT_EQ(gcr_5_to_4_decode(gcr.data(), back, 3, 2), 0);
        ASSERT_EQ(back[0], high);
        ASSERT_EQ(back[1], low);
    }
}

TEST(Gcr, RandomGroupsRoundTrip) {
    std::mt19937 random(4040);
    for (int sample = 0; sample < 1'000'000; ++sample) {
        const std::uint32_t word = random();
        expect_round_trip({static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                           static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)});
    }
}

// Puts code into code position 0-7 (high and low code of each data byte)
// of an otherwise valid group.
Bytes with_code(Bytes gcr, unsigned position, unsigned code) {
    // A code can straddle two bytes: position 1 covers stream bits 5 to 9, three in byte 0 and two
    // in byte 1. Setting it bit by bit handles this alike for all positions. gcr is a copy, so the
    // caller's group stays intact.
    for (unsigned b = 0; b < 5; ++b) {
        const unsigned bit = 5 * position + b; // stream bit, most significant first
        const unsigned value = (code >> (4 - b)) & 1;
        auto &byte = gcr[bit / 8];
        byte = static_cast<unsigned char>((byte & ~(0x80u >> bit % 8)) | value << (7 - bit % 8));
    }
    return gcr;
}

TEST(Gcr, EachInvalidCodeIsMarkedByItsOwnBit) {
    const Bytes data = {0x01, 0x23, 0x45, 0x67};
    const Bytes gcr = encode_group(data);
    for (unsigned position = 0; position < 8; ++position) {
        for (unsigned code : invalid_codes()) {
            const Bytes damaged = with_code(gcr, position, code);
            // Starts at the shortest destination that still contains the damaged byte, since the
            // decoder reports just the bytes it writes.
            for (size_t written = 1 + position / 2; written <= 4; ++written) {
                Bytes back(written, 0);
                const int result = gcr_5_to_4_decode(damaged.data(), back.data(), damaged.size(), written);
                const unsigned byte = position / 2;
                const bool high = position % 2 == 0;
                // Position 3 is the low code of byte 1: into 4 bytes its flag is 1 << 2 * (4 - 1)
                // = 0x40, into 2 bytes it is 1 << 2 = 4. A high code sits one bit further up.
                EXPECT_EQ(result, 1 << (2 * (written - byte) + (high ? 1 : 0)))
                    << "position " << position << " code " << code << " into " << written;
                Bytes expected(data.begin(), data.begin() + static_cast<long>(written));
                expected[byte] |= high ? 0xF0 : 0x0F;
                EXPECT_EQ(back, expected);
            }
        }
    }
}

TEST(Gcr, ErrorBitsOfSeveralBytesCombine) {
    const Bytes gcr = encode_group({0x89, 0xAB, 0xCD, 0xEF});
    // Damages the high code of byte 0 and the low codes of bytes 1 and 3, giving flags 0x200, 0x40
    // and 0x4. The last byte stays 0xEF because its low nibble was 0xF already, so just the flag
    // reveals that damage.
    Bytes damaged = with_code(with_code(with_code(gcr, 0, 0x00), 3, 0x1F), 7, 0x0C);
    unsigned char back[4];
    EXPECT_EQ(gcr_5_to_4_decode(damaged.data(), back, 5, 4), 0x200 | 0x40 | 0x4);
    EXPECT_EQ(back[0], 0xF9);
    EXPECT_EQ(back[1], 0xAF);
    EXPECT_EQ(back[2], 0xCD);
    EXPECT_EQ(back[3], 0xEF);
}

} // namespace

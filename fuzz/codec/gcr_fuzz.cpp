// Arbitrary groups and buffer lengths through both GCR directions. Every
// buffer is allocated at exactly the length the call is given, so a read or
// write past it is an AddressSanitizer report; decoding what encoding made
// must give the data back with no invalid code.
//
// Input: byte 0 chooses the source length, byte 1 the destination length
// (each 0-15), the rest is the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vestrik.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A heap block of exactly length bytes (at least one, so that the pointer
// is real), holding a copy of bytes.
std::vector<unsigned char> exact(const unsigned char *bytes, std::size_t length) {
    std::vector<unsigned char> block(bytes, bytes + length);
    block.shrink_to_fit();
    return block;
}

void encode_and_decode_back(const unsigned char *data, std::size_t length) {
    const std::size_t count = length < 4 ? length : 4;
    if (count == 0) {
        return;
    }
    // count data bytes make count + 1 GCR bytes, which decode to them again.
    std::vector<unsigned char> source = exact(data, count);
    std::vector<unsigned char> gcr(count + 1);
    require(gcr_4_to_5_encode(source.data(), gcr.data(), count, gcr.size()) == 0);
    std::vector<unsigned char> back(count);
    require(gcr_5_to_4_decode(gcr.data(), back.data(), gcr.size(), back.size()) == 0);
    require(back == source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t wanted_source = data[0] & 0x0F;
    const std::size_t dest_length = data[1] & 0x0F;
    data += 2;
    size -= 2;
    const std::size_t source_length = wanted_source < size ? wanted_source : size;

    std::vector<unsigned char> source = exact(data, source_length);
    // With no room at all, the one byte there is a marker that must stay.
    constexpr unsigned char marker = 0xA5;
    std::vector<unsigned char> dest(dest_length == 0 ? 1 : dest_length, marker);
    const unsigned char *source_pointer = source_length == 0 ? data : source.data();

    const int encoded = gcr_4_to_5_encode(source_pointer, dest.data(), source_length, dest_length);
    require(encoded == (source_length == 0 ? -1 : 0));

    const int decoded = gcr_5_to_4_decode(source_pointer, dest.data(), source_length, dest_length);
    if (source_length == 0) {
        require(decoded == -1);
    } else {
        // Two bits per data byte written, never the lowest two.
        require(decoded >= 0 && decoded <= 0x3FC && (decoded & 3) == 0);
        require(dest_length != 0 || decoded == 0);
    }
    require(dest_length != 0 || dest[0] == marker);

    encode_and_decode_back(data, size);
    return 0;
}

// The GCR 4-to-5 group code of Commodore disks: one group (up to 4 data
// bytes, up to 5 GCR bytes) per call. Neither function reads
// source[source_length] or beyond nor writes dest[dest_length] or beyond.
#pragma once

#include <cstddef>

namespace vestrik::codec {

// -1 for a null pointer or a source length of 0, else 0 (also when
// dest_length is 0: then nothing is read or written).
int gcr_encode_group(const unsigned char *source, unsigned char *dest, std::size_t source_length,
                     std::size_t dest_length) noexcept;

// -1 for a null pointer or a source length of 0, 0 for a dest_length of 0,
// else the error value: two bits per data byte written, marking its invalid
// high and low code.
int gcr_decode_group(const unsigned char *source, unsigned char *dest, std::size_t source_length,
                     std::size_t dest_length) noexcept;

} // namespace vestrik::codec

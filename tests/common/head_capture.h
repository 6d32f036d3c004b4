// What drive code that reads the head gets from a byte-aligned GCR track in
// the DOS's layout: after a sync, the block's bytes one by one, and of the
// next sync only its first $FF (the read logic frames no byte over a sync).
#pragma once

#include <cstdint>
#include <vector>

namespace vestrik_test {

// Whether `got` is what the head frames starting right after one of the
// track's syncs (a run of $FF bytes), wrapping around the track's end.
inline bool framed_after_a_sync(const std::vector<std::uint8_t> &track, const std::vector<std::uint8_t> &got) {
    const std::size_t size = track.size();
    for (std::size_t i = 1; i < size; ++i) {
        if (track[i - 1] != 0xFF || track[i] == 0xFF) continue; // not a block's first byte after a sync
        std::vector<std::uint8_t> framed;
        for (std::size_t j = i; framed.size() < got.size(); ++j) {
            const std::uint8_t byte = track[j % size];
            if (byte == 0xFF && track[(j - 1) % size] == 0xFF) continue;
            framed.push_back(byte);
        }
        if (framed == got) return true;
    }
    return false;
}

} // namespace vestrik_test

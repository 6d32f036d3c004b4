// What the disk benchmarks share: a whole 35-track disk read block by block
// as an imaging program does it ("U1" into a buffer channel, then a TALK
// for its 256 bytes), and the median of a run's repetitions.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vestrik.h"

namespace vestrik_bench {

inline constexpr int blocks_on_disk = 683;

inline int sectors_in(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

// Reads every block into disk (blocks_on_disk * 256 bytes) through channel
// 2, which must be open on "#". False at the first block not read whole.
inline bool read_whole_disk(cbm_handle handle, unsigned char device, unsigned char *disk) {
    for (int track = 1; track <= 35; ++track)
        for (int sector = 0; sector < sectors_in(track); ++sector) {
            char command[24];
            const int length = std::snprintf(command, sizeof command, "U1:2 0 %d %d", track, sector);
            cbm_exec_command(handle, device, command, static_cast<size_t>(length));
            cbm_talk(handle, device, 2);
            const int got = cbm_raw_read(handle, disk, 256);
            cbm_untalk(handle);
            if (got != 256)
                return false;
            disk += 256;
        }
    return true;
}

inline double median_of(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vestrik_bench

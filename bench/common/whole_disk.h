// What the disk benchmarks share: a whole 35-track disk read block by block
// as an imaging program does it ("U1" into a buffer channel, then a TALK
// for its 256 bytes), the median of a run's repetitions, and a main that
// prints a summary after the runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "media/geometry.h"
#include "vestrik.h"

namespace vestrik_bench {

inline const vestrik::geometry::Geometry &disk_geometry() {
    return vestrik::geometry::standard(vestrik::geometry::Kind::d64);
}
inline const int blocks_on_disk = disk_geometry().total_sectors();

// Reads every block into disk (blocks_on_disk * 256 bytes) through channel
// 2, which must be open on "#". False at the first block not read whole.
inline bool read_whole_disk(cbm_handle handle, unsigned char device, unsigned char *disk) {
    const auto &geometry = disk_geometry();
    for (int track = 1; track <= geometry.tracks; ++track)
        for (int sector = 0; sector < geometry.sectors_in(track); ++sector) {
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

// Runs the registered benchmarks after prepare() and prints summary()
// after them; 1 for arguments the benchmark library does not know.
template <typename Prepare, typename Summary>
int run_benchmarks(int argc, char **argv, Prepare &&prepare, Summary &&summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

} // namespace vestrik_bench

// imgread with the library's drive programs: --fast reads every sector from
// the head and sends it over the fast transfer (the host judges the GCR as
// the DOS would), --g64 reads the raw tracks into a G64. Both need a drive
// whose own CPU runs the programs (a 1541, 1570 or 1571 with a 1541 disk),
// alone on the bus; they are refused, with the standard imgread suggested,
// on any other drive.
#pragma once

#include "bus.h"
#include "disk_kind.h"
#include "host_files.h"
#include "image_copy.h"
#include "media/geometry.h"
#include "sector_channel.h"

#include <CLI/CLI.hpp>

#include <string>

namespace vestrik::tool {

struct DriveProgramOptions {
    bool fast = false;
    bool g64 = false;
    bool half_tracks = false;
};

// --fast, --g64 and --half-tracks on imgread.
void add_drive_program_options(CLI::App &read, DriveProgramOptions &options);

// Every sector of geometry into copy, in image order, with up to retries
// more reads of a sector that fails. channel is closed first (the program
// uses the drive's buffers).
void read_disk_fast(Bus &bus, SectorChannel &channel, const DiskKind &kind, const geometry::Geometry &geometry,
                    unsigned device, int retries, ImageCopy &copy);

// Every track of geometry (and the half-tracks between them when asked)
// into a G64 written to out.
void read_disk_g64(Bus &bus, SectorChannel &channel, const DiskKind &kind, const geometry::Geometry &geometry,
                   unsigned device, bool half_tracks, OutputFile &out, bool quiet);

} // namespace vestrik::tool

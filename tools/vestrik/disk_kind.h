// Which kind of disk a drive holds: the drive's family from identification
// (or the user's --format), refined by the disk's own header where the
// drive takes two kinds (a 1541 disk in a 1571, an 8050 disk in an 8250).
#pragma once

#include "bus.h"
#include "drive_family.h"
#include "sector_channel.h"

#include <optional>
#include <string>

namespace vestrik::tool {

struct DiskKind {
    const geometry::Geometry *geometry = nullptr;
    std::string drive; // the model identification names, "" when it failed
    cbm_device_type type = DEVICE_TYPE_UNKNOWN; // as identification gives it
    const geometry::Family *family = nullptr; // nullptr when the drive is unknown
    // Why identification failed on the bus (bus_failed()), when it did.
    DriveStatus failure{0, "", VESTRIK_BUS_OK, ""};
};

// The drive on device as identification names it (tried again after a bus
// hiccup); family and drive stay empty when it does not answer.
DiskKind identify_drive(Bus &bus, unsigned device);

// The kind of the disk in the drive from identification and the disk's
// header; geometry nullptr when the drive cannot be told. Fails when the
// header cannot be read for a failure on the bus.
DiskKind disk_kind(Bus &bus, unsigned device);

// The geometry to read the disk in the drive with: the forced kind (with
// tracks for a D64) when given, which must be one the drive takes; else
// the drive's own kind, or the 1541's when the drive cannot be told. Fails
// with a message for a forced kind the drive does not take, and for a
// drive that cannot be reached.
DiskKind disk_kind_to_read(Bus &bus, SectorChannel &channel, unsigned device, std::optional<geometry::Kind> forced,
                           int tracks);

// Fails, before anything is written, when the drive on device does not take
// an image of this geometry.
void check_drive_takes(Bus &bus, unsigned device, const geometry::Geometry &geometry,
                       std::optional<geometry::Kind> forced);

} // namespace vestrik::tool

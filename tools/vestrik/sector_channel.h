// Sectors through a block channel that rides out hiccups on the bus. A
// transfer that failed on the wires (a host that was late, a byte not
// acknowledged, a talker that stopped) leaves the bus and the drive in an
// unknown state: the bus is brought back to idle (UNTALK, UNLISTEN), the
// drive asked for its status, and only when it no longer answers is the
// bus reset (which closes every channel, so the buffer is opened again).
// Then the sector is tried again, as long as the attempts allow.
#pragma once

#include "bus.h"
#include "dos.h"

#include <cstdint>
#include <memory>

namespace vestrik::tool {

// How often a read is tried again where the user did not say (--retries).
inline constexpr int default_retries = 2;

struct SectorRead {
    DriveStatus status;     // of the last attempt
    int attempts = 0;       // 1 when the first read gave the sector
    bool delivered = false; // the block holds what the drive sent
    DriveStatus first;      // what made the first attempt fail, when attempts > 1
};

class SectorChannel {
  public:
    // retries: how many times a sector is tried again after a failed read,
    // whatever failed (the drive's read, or the transfer on the bus).
    SectorChannel(Bus &bus, unsigned device, int retries);
    SectorChannel(const SectorChannel &) = delete;
    SectorChannel &operator=(const SectorChannel &) = delete;

    // Reads until the drive gives the sector or the attempts are used up;
    // the last attempt's status counts. A status with bus_failed() means
    // the bus did not recover.
    SectorRead read(int track, int sector, std::uint8_t *block);
    // One read, no retry: for probing whether the disk has a track.
    SectorRead probe(int track, int sector, std::uint8_t *block);
    // A failure on the bus is tried again; an error the drive reports is
    // not (a write that failed on the disk stays failed).
    DriveStatus write(int track, int sector, const std::uint8_t *block);

    // Closes the buffer and reads the drive's status: a drive that puts
    // written blocks on the disk only at the close (a virtual drive's image)
    // says there whether they got there.
    DriveStatus close();

    // Bus resets the channel needed so far.
    int resets() const { return resets_; }

  private:
    SectorRead attempt(int track, int sector, std::uint8_t *block);
    void recover();

    Bus &bus_;
    unsigned device_;
    int retries_;
    std::unique_ptr<BlockChannel> channel_;
    int resets_ = 0;
};

} // namespace vestrik::tool

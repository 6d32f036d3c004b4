// The drive's DOS conventions on top of the bus: status checks with advice,
// whole-file transfers on a data channel, and block access through "#".
#pragma once

#include "bus_log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vestrik::tool {

using Bytes = std::vector<std::uint8_t>;

// Status codes below 20 are messages, not errors; 73 is the DOS version
// message that a reset leaves.
bool is_error(const DriveStatus &status);

// What to try after a failure with this status on device.
std::string advice(const DriveStatus &status, unsigned device);

// Throws a drive failure "<what> on device N failed: <status>" with advice
// when the status is an error.
void expect_success(const DriveStatus &status, unsigned device, const std::string &what);
void check_status(Bus &bus, unsigned device, const std::string &what);

// Called after each chunk with the bytes moved so far.
using TransferProgress = std::function<void(size_t)>;

// Opens name (PETSCII, with any ",P,R" suffix) on secondary, reads it to the
// end into data and closes the channel again. When it throws, data holds what
// arrived until then.
void read_file(Bus &bus, unsigned device, unsigned secondary, const std::string &name, Bytes &data,
               const std::string &what, const TransferProgress &progress = {});

// Opens name (PETSCII, with ",P,W" or the like) and writes data into it.
// progress hears 0 once the drive has opened the file, so that a caller
// knows whether a failure left part of a file on the disk.
void write_file(Bus &bus, unsigned device, unsigned secondary, const std::string &name, const Bytes &data,
                const std::string &what, const TransferProgress &progress = {});

// Sends a DOS command and returns the status it leaves.
DriveStatus run_command(Bus &bus, unsigned device, const std::string &command, const std::string &what);

// A direct-access buffer opened with "#" on a data channel for block reads
// and writes; closed again when it goes out of scope.
class BlockChannel {
  public:
    static constexpr size_t block_size = 256;

    BlockChannel(Bus &bus, unsigned device, unsigned channel = 2);
    ~BlockChannel();
    BlockChannel(const BlockChannel &) = delete;
    BlockChannel &operator=(const BlockChannel &) = delete;

    // Both give the drive status; a transfer that moved fewer than 256
    // bytes gives code -1 with an explaining text. A read error after
    // which the drive still holds the sector's bytes (20, 23, 29) brings
    // them along: *delivered (optional) tells whether block holds what the
    // drive sent.
    DriveStatus read(int track, int sector, std::uint8_t *block, bool *delivered = nullptr);
    DriveStatus write(int track, int sector, const std::uint8_t *block);

  private:
    DriveStatus send(const std::string &command);

    Bus &bus_;
    unsigned device_;
    unsigned channel_;
};

} // namespace vestrik::tool

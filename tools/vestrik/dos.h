// The drive's DOS conventions as the tool uses them: the library's
// drive-level operations, their failures turned into messages with advice.
#pragma once

#include "bus.h"
#include "directory.h"

#include <vestrik_disk.h>

#include <cstdint>
#include <functional>
#include <memory>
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

// What to try after a failure on the bus with this reason (a VESTRIK_BUS_
// code): only a device that did not answer points at the cable and power.
std::string bus_advice(int bus_error, unsigned device);
// The words for a status that is a failure on the bus: the step, then the
// driver's reason ("the drive stopped answering during TALK (host timing
// overrun)").
std::string bus_failure_text(const DriveStatus &status);
// Throws "<what> on device N failed: <step> (<reason>)" with the advice of
// the reason; an interruption (Ctrl-C ended a wait) as the interruption.
[[noreturn]] void fail_on_bus(const DriveStatus &status, unsigned device, const std::string &what);
void check_status(Bus &bus, unsigned device, const std::string &what);

// Called after each chunk with the bytes moved so far.
using TransferProgress = std::function<void(size_t)>;

// Reads the file name (PETSCII, patterns allowed) of type (a
// vestrik_disk_file_type; VESTRIK_DISK_TYPE_UNKNOWN sends the name alone, as
// for "$") to the end into data. When it throws, data holds what arrived
// until then.
void read_file(Bus &bus, unsigned device, const std::string &name, int type, Bytes &data, const std::string &what,
               const TransferProgress &progress = {});

// Writes data as the file name (PETSCII) of type. progress hears 0 once the
// drive has opened the file, so that a caller knows whether a failure left
// part of a file on the disk.
void write_file(Bus &bus, unsigned device, const std::string &name, int type, const Bytes &data,
                const std::string &what, const TransferProgress &progress = {});

// The directory: the "$" listing read and parsed. Reading it changes
// nothing on the disk, so after a failure on the bus it is read again
// (listing_attempts in all) once the bus is idle.
inline constexpr int listing_attempts = 5;
Directory read_directory(Bus &bus, unsigned device);

// Sends a DOS command and returns the status it leaves.
DriveStatus run_command(Bus &bus, unsigned device, const std::string &command, const std::string &what);

// A direct-access buffer on a data channel for block reads and writes;
// closed again when it goes out of scope.
class BlockChannel {
  public:
    static constexpr size_t block_size = VESTRIK_DISK_BLOCK_SIZE;

    BlockChannel(Bus &bus, unsigned device, unsigned channel = 2); // throws the failure
    // Without throwing: nullptr, and status says why, when the drive
    // refuses the buffer or does not answer.
    static std::unique_ptr<BlockChannel> open(Bus &bus, unsigned device, DriveStatus &status, unsigned channel = 2);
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
    BlockChannel() = default;
    vestrik_disk_block_channel *channel_ = nullptr;
};

} // namespace vestrik::tool

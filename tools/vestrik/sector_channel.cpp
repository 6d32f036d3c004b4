#include "sector_channel.h"

#include "interrupt.h"

#include <algorithm>

namespace vestrik::tool {
namespace {

// A write is tried this often after failures on the bus, whatever the
// retries of reads: writing a sector again with the same bytes is safe.
constexpr int least_write_attempts = 3;

constexpr int no_channel = 70;

// The drive's answers that another read of the same sector may change: the
// read errors of the disk (20 to 29), and a channel the drive no longer
// has (it reset itself). Anything else (66 for a track the disk lacks, 74
// without a disk) stays what it is.
bool worth_another_read(const DriveStatus &status) {
    return status.bus_failed() || (status.code >= 20 && status.code <= 29) || status.code == no_channel;
}

} // namespace

SectorChannel::SectorChannel(Bus &bus, unsigned device, int retries)
    : bus_(bus), device_(device), retries_(std::max(retries, 0)) {}

SectorRead SectorChannel::attempt(int track, int sector, std::uint8_t *block) {
    SectorRead result;
    result.attempts = 1;
    if (!channel_) {
        channel_ = BlockChannel::open(bus_, device_, result.status);
        if (!channel_)
            return result;
    }
    result.status = channel_->read(track, sector, block, &result.delivered);
    return result;
}

void SectorChannel::recover() {
    bool reset = false;
    bool restarted = false;
    resynchronise(bus_, device_, &reset, &restarted);
    // A drive that restarted has closed every channel.
    if (restarted)
        channel_.reset();
    if (reset)
        ++resets_;
}

SectorRead SectorChannel::read(int track, int sector, std::uint8_t *block) {
    SectorRead result;
    for (int attempt_number = 0; attempt_number <= retries_; ++attempt_number) {
        const SectorRead now = attempt(track, sector, block);
        result.status = now.status;
        result.delivered = now.delivered;
        result.attempts = attempt_number + 1;
        const bool good = !is_error(now.status);
        if (!good && attempt_number == 0)
            result.first = now.status;
        if (good || !worth_another_read(now.status) || interrupted())
            return result;
        if (now.status.code == no_channel)
            channel_.reset();
        else if (now.status.bus_failed())
            recover();
    }
    return result;
}

SectorRead SectorChannel::probe(int track, int sector, std::uint8_t *block) {
    SectorRead result;
    for (int attempt_number = 0; attempt_number <= retries_; ++attempt_number) {
        result = attempt(track, sector, block);
        if (!result.status.bus_failed() || interrupted())
            return result;
        recover();
    }
    return result;
}

DriveStatus SectorChannel::close() {
    channel_.reset();
    return bus_.status(device_);
}

DriveStatus SectorChannel::write(int track, int sector, const std::uint8_t *block) {
    DriveStatus status;
    const int attempts = std::max(retries_ + 1, least_write_attempts);
    for (int attempt_number = 0; attempt_number < attempts; ++attempt_number) {
        if (!channel_)
            channel_ = BlockChannel::open(bus_, device_, status);
        if (channel_)
            status = channel_->write(track, sector, block);
        if (!status.bus_failed() || interrupted())
            return status;
        recover();
    }
    return status;
}

} // namespace vestrik::tool

#include "dos.h"

#include "failure.h"
#include "interrupt.h"

#include <vestrik_disk.h>

#include <algorithm>
#include <array>

namespace vestrik::tool {
namespace {

constexpr size_t chunk_size = 256;

[[noreturn]] void transfer_gave_up(unsigned device, const std::string &what, const char *step) {
    // Ctrl-C can break off a bus call that was waiting for the drive: that
    // is the interruption, not a drive that stopped answering.
    if (interrupted())
        check_interrupt(what.c_str());
    fail(exit_drive_error,
         format("%s on device %u failed: the drive stopped answering during %s.\n  try: `vestrik status %u`, "
                "then `vestrik reset` if the drive stays silent",
                what.c_str(), device, step, device));
}

// Opens name on secondary and makes sure the drive accepted it; on a refusal
// the channel is closed again before the failure is thrown.
void open_channel(Bus &bus, unsigned device, unsigned secondary, const std::string &name, const std::string &what) {
    if (bus.open(device, secondary, name) != 0) {
        check_status(bus, device, what);
        transfer_gave_up(device, what, "the open");
    }
    const DriveStatus status = bus.status(device);
    if (is_error(status)) {
        bus.close(device, secondary);
        expect_success(status, device, what);
    }
}

} // namespace

bool is_error(const DriveStatus &status) { return vestrik_disk_status_is_error(status.code) != 0; }

std::string advice(const DriveStatus &status, unsigned device) {
    std::string text(vestrik_disk_advice(status.code, device, nullptr, 0), '\0');
    vestrik_disk_advice(status.code, device, text.data(), text.size() + 1);
    return text;
}

void expect_success(const DriveStatus &status, unsigned device, const std::string &what) {
    if (is_error(status))
        throw Failure(exit_drive_error,
                      format("%s on device %u failed: %s\n  try: %s", what.c_str(), device, status.text.c_str(),
                             advice(status, device).c_str()),
                      status.code);
}

void check_status(Bus &bus, unsigned device, const std::string &what) {
    expect_success(bus.status(device), device, what);
}

DriveStatus run_command(Bus &bus, unsigned device, const std::string &command, const std::string &what) {
    if (bus.command(device, command) != 0) {
        DriveStatus status = bus.status(device);
        expect_success(status, device, what);
        transfer_gave_up(device, what, "the command");
    }
    return bus.status(device);
}

void read_file(Bus &bus, unsigned device, unsigned secondary, const std::string &name, Bytes &data,
               const std::string &what, const TransferProgress &progress) {
    data.clear();
    open_channel(bus, device, secondary, name, what);
    if (bus.talk(device, secondary) != 0)
        transfer_gave_up(device, what, "TALK");
    std::array<std::uint8_t, chunk_size> chunk{};
    for (;;) {
        check_interrupt(what.c_str());
        const int count = bus.read(chunk.data(), chunk.size());
        if (count < 0)
            transfer_gave_up(device, what, "the read");
        data.insert(data.end(), chunk.begin(), chunk.begin() + count);
        if (progress)
            progress(data.size());
        if (static_cast<size_t>(count) < chunk.size() || bus.eoi())
            break;
    }
    bus.untalk();
    bus.close(device, secondary);
    check_status(bus, device, what);
}

void write_file(Bus &bus, unsigned device, unsigned secondary, const std::string &name, const Bytes &data,
                const std::string &what, const TransferProgress &progress) {
    open_channel(bus, device, secondary, name, what);
    if (progress)
        progress(0);
    if (bus.listen(device, secondary) != 0)
        transfer_gave_up(device, what, "LISTEN");
    for (size_t done = 0; done < data.size();) {
        check_interrupt(what.c_str());
        const size_t length = std::min(chunk_size, data.size() - done);
        if (bus.write(data.data() + done, length) != static_cast<int>(length)) {
            bus.unlisten();
            bus.close(device, secondary);
            check_status(bus, device, what);
            transfer_gave_up(device, what, "the write");
        }
        done += length;
        if (progress)
            progress(done);
    }
    bus.unlisten();
    bus.close(device, secondary);
    check_status(bus, device, what);
}

BlockChannel::BlockChannel(Bus &bus, unsigned device, unsigned channel)
    : bus_(bus), device_(device), channel_(channel) {
    open_channel(bus_, device_, channel_, "#", "opening a block buffer");
}

BlockChannel::~BlockChannel() { bus_.close(device_, channel_); }

// Failures are given back, not thrown, so that a caller can try a sector
// again after a hiccup on the bus.
DriveStatus BlockChannel::send(const std::string &command) {
    if (bus_.command(device_, command) != 0)
        return {-1, "the drive did not take the command " + printable(command)};
    return bus_.status(device_);
}

DriveStatus BlockChannel::read(int track, int sector, std::uint8_t *block, bool *delivered) {
    if (delivered != nullptr)
        *delivered = false;
    const DriveStatus status = send(format("U1:%u 0 %d %d", channel_, track, sector));
    // Only a check failed after these: the buffer holds the sector as the
    // drive read it, which a preservation copy keeps.
    constexpr std::array bytes_delivered{20, 23, 29};
    const bool failed = is_error(status);
    if (status.code < 0 ||
        (failed && std::find(bytes_delivered.begin(), bytes_delivered.end(), status.code) == bytes_delivered.end()))
        return status;
    // After a read error the error counts, whatever the fetch gives.
    const auto fetch_failed = [&](DriveStatus why) { return failed ? status : why; };
    // "U1" leaves the buffer pointer at 0: no "B-P" is needed, which saves
    // a command and a status line on every sector.
    if (bus_.talk(device_, channel_) != 0)
        return fetch_failed({-1, "the drive did not answer TALK"});
    const int count = bus_.read(block, block_size);
    bus_.untalk();
    if (count != static_cast<int>(block_size))
        return fetch_failed({-1, format("the drive sent %d of 256 bytes", count)});
    if (delivered != nullptr)
        *delivered = true;
    return status;
}

DriveStatus BlockChannel::write(int track, int sector, const std::uint8_t *block) {
    DriveStatus status = send(format("B-P:%u 0", channel_));
    if (status.code < 0 || is_error(status))
        return status;
    if (bus_.listen(device_, channel_) != 0)
        return {-1, "the drive did not answer LISTEN"};
    const int count = bus_.write(block, block_size);
    bus_.unlisten();
    if (count != static_cast<int>(block_size))
        return {-1, format("the drive took %d of 256 bytes", count)};
    return send(format("U2:%u 0 %d %d", channel_, track, sector));
}

} // namespace vestrik::tool

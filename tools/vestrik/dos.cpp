#include "dos.h"

#include "failure.h"
#include "interrupt.h"

#include <algorithm>
#include <array>

namespace vestrik::tool {
namespace {

constexpr size_t chunk_size = 256;

struct Advice {
    int first;
    int last;
    const char *text; // %u stands for the device
};

// Ordered by code; the first range that holds the code gives the advice.
constexpr std::array advice_table{
    Advice{20, 24, "the disk has a damaged sector; `vestrik imgread %u IMAGE.d64` copies around it"},
    Advice{25, 25, "the drive could not verify what it wrote; try again or use another disk"},
    Advice{26, 26,
           "the disk is write-protected: remove the tab (for the virtual drive: readonly=0 in its "
           "configuration section)"},
    Advice{27, 29, "the disk has a damaged sector or was changed; check it with `vestrik dir %u`"},
    Advice{30, 34, "the drive did not understand the command: check its spelling (type names in lower case)"},
    Advice{39, 39, "the drive did not understand the command: check its spelling"},
    Advice{60, 61, "a channel was left open; `vestrik reset` resets the bus"},
    Advice{62, 62, "no such file: `vestrik dir %u` lists the names (type them in lower case; * and ? match)"},
    Advice{63, 63, "a file of that name exists: remove it with `vestrik scratch %u NAME` or choose another name"},
    Advice{64, 64, "the file has another type: give it with --type (`vestrik dir %u` shows it)"},
    Advice{65, 67, "the track or sector does not exist on this disk"},
    Advice{70, 70, "the drive has no free channel: `vestrik reset` frees them"},
    Advice{71, 71, "the disk's block map is damaged: validate it with `vestrik command %u v`"},
    Advice{72, 72, "the disk is full: scratch files to make room (`vestrik scratch %u PATTERN`)"},
    Advice{74, 74,
           "no disk in the drive (for the virtual drive: set image= in its configuration section or "
           "name the image in the adapter text, -a vdrive:IMAGE.d64)"},
    Advice{99, 99,
           "no drive answers at device %u: check the device number (`vestrik detect` lists the "
           "drives that answer), the cable and the power"},
};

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

bool is_error(const DriveStatus &status) { return status.code >= 20 && status.code != 73; }

std::string advice(const DriveStatus &status, unsigned device) {
    for (const Advice &entry : advice_table)
        if (status.code >= entry.first && status.code <= entry.last)
            return format(entry.text, device);
    return format("`vestrik status %u` shows the drive's status", device);
}

void expect_success(const DriveStatus &status, unsigned device, const std::string &what) {
    if (is_error(status))
        fail(exit_drive_error, format("%s on device %u failed: %s\n  try: %s", what.c_str(), device,
                                      status.text.c_str(), advice(status, device).c_str()));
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

DriveStatus BlockChannel::read(int track, int sector, std::uint8_t *block) {
    DriveStatus status = send(format("U1:%u 0 %d %d", channel_, track, sector));
    if (status.code < 0 || is_error(status))
        return status;
    status = send(format("B-P:%u 0", channel_));
    if (status.code < 0 || is_error(status))
        return status;
    if (bus_.talk(device_, channel_) != 0)
        return {-1, "the drive did not answer TALK"};
    const int count = bus_.read(block, block_size);
    bus_.untalk();
    if (count != static_cast<int>(block_size))
        return {-1, format("the drive sent %d of 256 bytes", count)};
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

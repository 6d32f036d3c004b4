#include "dos.h"

#include "failure.h"
#include "interrupt.h"
#include "notices.h"

#include <array>
#include <cstdlib>
#include <memory>

namespace vestrik::tool {
namespace {

struct BusAdvice {
    int bus_error;
    const char *advice; // %u is the device
};
constexpr std::array bus_advices{
    BusAdvice{VESTRIK_BUS_NO_DEVICE, "check the device number (`vestrik detect` lists the drives that answer), the "
                                     "cable and the power"},
    BusAdvice{VESTRIK_BUS_HOST_LATE, "the computer was late for the bus's timing (a busy machine): run the command "
                                     "again"},
    BusAdvice{VESTRIK_BUS_NO_ACKNOWLEDGE, "the drive is there but did not take the bytes: `vestrik status %u`, then "
                                          "`vestrik reset` if it stays silent"},
    BusAdvice{VESTRIK_BUS_TALKER_STOPPED, "the drive stopped in the middle of sending: `vestrik status %u`, then "
                                          "`vestrik reset` if it stays silent"},
    BusAdvice{VESTRIK_BUS_LINE_STUCK, "a line of the bus stays held: `vestrik reset`; when it stays held, `vestrik "
                                      "lines` tests the wires"},
    BusAdvice{VESTRIK_BUS_TIMEOUT, "the drive answered more slowly than the bus allows: run the command again; a "
                                   "drive that stays this slow needs looking at"},
    BusAdvice{VESTRIK_BUS_ADAPTER, "the adapter failed: `vestrik driver` shows what the library finds"},
};
constexpr const char *general_bus_advice = "`vestrik status %u`, then `vestrik reset` if the drive stays silent";

// The library's result as the tool's failure; returns only for success.
void expect_done(int result, const vestrik_disk_status &status, unsigned device, const std::string &what) {
    switch (result) {
    case VESTRIK_DISK_OK:
        return;
    case VESTRIK_DISK_DRIVE_ERROR:
        expect_success(status_of(status), device, what);
        break;
    case VESTRIK_DISK_CANCELLED:
        check_interrupt(what.c_str());
        break;
    case VESTRIK_DISK_NO_ANSWER:
        fail_on_bus(status_of(status), device, what);
    default:
        break;
    }
    fail(exit_drive_error, format("%s on device %u failed: %s", what.c_str(), device, status.text));
}

struct Reporting {
    const TransferProgress &progress;
    bool from_zero; // also the call before the first chunk
};

// Shows progress and stops the transfer at Ctrl-C. A read's call before the
// first chunk draws nothing: its bar starts with the first bytes moved. A
// write's tells that the drive has opened the file.
extern "C" int on_progress(size_t done, void *context) {
    const auto &reporting = *static_cast<const Reporting *>(context);
    if (reporting.progress && (done > 0 || reporting.from_zero))
        reporting.progress(done);
    return poll_interrupt() ? 1 : 0;
}

unsigned char byte(unsigned value) { return static_cast<unsigned char>(value); }

} // namespace

bool is_error(const DriveStatus &status) { return vestrik_disk_status_is_error(status.code) != 0; }

std::string advice(const DriveStatus &status, unsigned device) {
    std::string text(vestrik_disk_advice(status.code, device, nullptr, 0), '\0');
    vestrik_disk_advice(status.code, device, text.data(), text.size() + 1);
    return text;
}

std::string bus_advice(int bus_error, unsigned device) {
    const char *advice = general_bus_advice;
    for (const BusAdvice &row : bus_advices)
        if (row.bus_error == bus_error)
            advice = row.advice;
    std::string text = advice;
    for (auto at = text.find("%u"); at != std::string::npos; at = text.find("%u", at))
        text.replace(at, 2, std::to_string(device));
    return text;
}

std::string bus_failure_text(const DriveStatus &status) {
    if (status.bus_error == VESTRIK_BUS_NO_DEVICE)
        return "no drive answers";
    const std::string reason = status.bus_reason.empty() ? vestrik_bus_error_text(status.bus_error) : status.bus_reason;
    // The driver error line says nothing of its own; a driver that does not
    // say why leaves the step alone.
    if (status.text.empty() || (status.code == 99 && status.bus_error > VESTRIK_BUS_UNKNOWN))
        return reason;
    if (status.bus_error == VESTRIK_BUS_OK || status.bus_error == VESTRIK_BUS_UNKNOWN)
        return status.text;
    return status.text + " (" + reason + ")";
}

void fail_on_bus(const DriveStatus &status, unsigned device, const std::string &what) {
    // Ctrl-C can break off a bus call that was waiting for the drive (or a
    // lock): that is the interruption, not a drive that stopped answering.
    if (interrupted() || status.bus_error == VESTRIK_BUS_INTERRUPTED)
        fail(interrupt_status(), format("%s while %s", interruption().c_str(), what.c_str()));
    // A driver that cannot say why: the status it made up (99, nothing at
    // the address took TALK) gets the library's advice for it.
    const bool untold = status.bus_error == VESTRIK_BUS_OK || status.bus_error == VESTRIK_BUS_UNKNOWN;
    const std::string try_this = untold && status.code >= 0 ? advice(status, device) : bus_advice(status.bus_error, device);
    throw Failure(exit_drive_error,
                  format("%s on device %u failed: %s.\n  try: %s", what.c_str(), device,
                         bus_failure_text(status).c_str(), try_this.c_str()),
                  status.code >= 0 && status.code != 99 ? status.code : -1, // the drive's answer after the failed step
                  status.bus_error != VESTRIK_BUS_OK ? status.bus_error : VESTRIK_BUS_UNKNOWN);
}

// The write errors a driver reports when the host refuses what it writes
// (a virtual drive's image on a full disk): the driver's word says more
// than the advice for a disk.
constexpr int write_error = 25;

void expect_success(const DriveStatus &status, unsigned device, const std::string &what) {
    // (A driver that gave up a wait at Ctrl-C may say so with a status of
    // its own, 74 for a disk it did not get.)
    if (status.bus_failed() || (is_error(status) && interrupted()))
        fail_on_bus(status, device, what);
    if (!is_error(status))
        return;
    const std::vector<std::string> said = warnings_since_work();
    std::string next = "try: " + advice(status, device);
    if (!said.empty())
        next = "the driver said: " + said.back() + (status.code == write_error ? std::string() : "\n  " + next);
    throw Failure(exit_drive_error,
                  format("%s on device %u failed: %s\n  %s", what.c_str(), device, status.text.c_str(), next.c_str()),
                  status.code);
}

void check_status(Bus &bus, unsigned device, const std::string &what) {
    expect_success(bus.status(device), device, what);
}

DriveStatus run_command(Bus &bus, unsigned device, const std::string &command, const std::string &what) {
    vestrik_disk_status status{};
    const int result = vestrik_disk_command(bus.handle(), byte(device), command.data(), command.size(), &status);
    if (result != VESTRIK_DISK_DRIVE_ERROR)
        expect_done(result, status, device, what);
    return status_of(status);
}

void read_file(Bus &bus, unsigned device, const std::string &name, int type, Bytes &data, const std::string &what,
               const TransferProgress &progress) {
    unsigned char *received = nullptr;
    size_t size = 0;
    Reporting reporting{progress, false};
    vestrik_disk_status status{};
    const int result = vestrik_disk_read_file(bus.handle(), byte(device), name.data(), name.size(), type, &received,
                                              &size, on_progress, &reporting, &status);
    const std::unique_ptr<unsigned char, decltype(&vestrik_disk_free)> owned(received, &vestrik_disk_free);
    data.assign(received, received + size);
    expect_done(result, status, device, what);
}

void write_file(Bus &bus, unsigned device, const std::string &name, int type, const Bytes &data,
                const std::string &what, const TransferProgress &progress) {
    vestrik_disk_status status{};
    Reporting reporting{progress, true};
    const int result = vestrik_disk_write_file(bus.handle(), byte(device), name.data(), name.size(), type,
                                               data.data(), data.size(), on_progress, &reporting, &status);
    expect_done(result, status, device, what);
}

Directory read_directory(Bus &bus, unsigned device) {
    for (int attempt = 1;; ++attempt) {
        Bytes listing;
        try {
            read_file(bus, device, "$", VESTRIK_DISK_TYPE_UNKNOWN, listing, "reading the directory");
            return parse_listing(listing);
        } catch (const Failure &failure) {
            if (!failure.on_bus() || attempt == listing_attempts || interrupted())
                throw;
            resynchronise(bus, device);
        }
    }
}

BlockChannel::BlockChannel(Bus &bus, unsigned device, unsigned channel) {
    vestrik_disk_status status{};
    expect_done(vestrik_disk_block_open(bus.handle(), byte(device), byte(channel), &channel_, &status), status,
                device, "opening a block buffer");
}

std::unique_ptr<BlockChannel> BlockChannel::open(Bus &bus, unsigned device, DriveStatus &status, unsigned channel) {
    std::unique_ptr<BlockChannel> opened(new BlockChannel());
    vestrik_disk_status given{};
    if (vestrik_disk_block_open(bus.handle(), byte(device), byte(channel), &opened->channel_, &given) !=
        VESTRIK_DISK_OK) {
        status = status_of(given);
        return nullptr;
    }
    status = status_of(given);
    return opened;
}

BlockChannel::~BlockChannel() { vestrik_disk_block_close(channel_); }

// Failures are given back, not thrown, so that a caller can try a sector
// again after a hiccup on the bus.
DriveStatus BlockChannel::read(int track, int sector, std::uint8_t *block, bool *delivered) {
    vestrik_disk_status status{};
    int given = 0;
    vestrik_disk_block_read(channel_, track, sector, block, &given, &status);
    if (delivered != nullptr)
        *delivered = given != 0;
    return status_of(status);
}

DriveStatus BlockChannel::write(int track, int sector, const std::uint8_t *block) {
    vestrik_disk_status status{};
    vestrik_disk_block_write(channel_, track, sector, block, &status);
    return status_of(status);
}

} // namespace vestrik::tool

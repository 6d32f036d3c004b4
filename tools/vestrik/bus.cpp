#include "bus.h"

#include "failure.h"

#include <vestrik_disk.h>

namespace vestrik::tool {

namespace {

// Keeps the low eight bits only: 264 would come out as 8, so the range must be checked beforehand.
unsigned char byte(unsigned value) { return static_cast<unsigned char>(value); }

// A status read that fails after the drive began to answer is not tried
// again by the library (the line would come in pieces); here it only
// tells whether the drive answers at all, so a few reads are worth it
// before a reset.
constexpr int status_reads = 3;

constexpr int dos_message = 73; // what a drive says after a reset

} // namespace

std::string printable(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        // Plain char may be signed: without this step byte 0xc1 would be negative and print as
        // \xffffffc1, not \xc1.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7f && c != '"' && c != '\\')
            text += c;
        else
            text += format("\\x%02x", code);
    }
    return text + "\"";
}

bool DriveStatus::bus_failed() const {
    return code < 0 || bus_error != VESTRIK_BUS_OK || (code == 99 && text.find("driver error") != std::string::npos);
}

DriveStatus status_of(const vestrik_disk_status &status) {
    return {status.code, status.text, status.bus_error, status.bus_error != VESTRIK_BUS_OK ? status.bus_error_text : ""};
}

bool resynchronise(Bus &bus, unsigned device, bool *reset, bool *restarted) {
    if (reset != nullptr)
        *reset = false;
    if (restarted != nullptr)
        *restarted = false;
    bus.untalk();
    bus.unlisten();
    for (int read = 0; read < status_reads; ++read) {
        const DriveStatus status = bus.status(device);
        if (!status.bus_failed()) {
            // A drive that reset itself has closed its channels.
            if (restarted != nullptr)
                *restarted = status.code == dos_message;
            return true;
        }
        if (status.bus_error == VESTRIK_BUS_NO_DEVICE || status.bus_error == VESTRIK_BUS_INTERRUPTED)
            break;
    }
    // The drive no longer answers its command channel: only a reset brings
    // it (and every other drive on the bus) back to a known state.
    bus.reset();
    if (reset != nullptr)
        *reset = true;
    if (restarted != nullptr)
        *restarted = true;
    return !bus.status(device).bus_failed();
}

int Bus::reset() { return cbm_reset(handle_); }

void Bus::lock() { cbm_lock(handle_); }

void Bus::unlock() { cbm_unlock(handle_); }

void Bus::untalk() { cbm_untalk(handle_); }

void Bus::unlisten() { cbm_unlisten(handle_); }

DriveStatus Bus::status(unsigned device) {
    vestrik_disk_status status{};
    vestrik_disk_status_read(handle_, byte(device), &status);
    return status_of(status);
}

DriveStatus Bus::take_bus_error() {
    char text[VESTRIK_DISK_STATUS_TEXT] = {};
    const int code = vestrik_bus_error(handle_, text, sizeof text);
    return {-1, "", code, code != VESTRIK_BUS_OK ? text : ""};
}

int Bus::upload(unsigned device, int address, const void *data, size_t size) {
    return cbm_upload(handle_, byte(device), address, data, size);
}

int Bus::download(unsigned device, int address, void *buffer, size_t size) {
    return cbm_download(handle_, byte(device), address, buffer, size);
}

int Bus::identify(unsigned device, cbm_device_type *type, const char **name) {
    return cbm_identify(handle_, byte(device), type, name);
}

int Bus::identify_xp1541(unsigned device, cbm_device_type *type, int *cable) {
    return cbm_identify_xp1541(handle_, byte(device), type, cable);
}

} // namespace vestrik::tool

/*
 * Passes each call straight to the library on the handle given at construction, with device
 * numbers narrowed to a byte. Integer results go back unchanged, so callers must check them;
 * printable() serves messages only and never touches the bus.
 */
#include "bus.h"

#include "failure.h"

#include <vestrik_disk.h>

namespace vestrik::tool {

namespace {

// Keeps the low eight bits only: 264 would come out as 8, so the range must be checked beforehand.
unsigned char byte(unsigned value) { return static_cast<unsigned char>(value); }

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

int Bus::reset() { return cbm_reset(handle_); }

void Bus::lock() { cbm_lock(handle_); }

void Bus::unlock() { cbm_unlock(handle_); }

DriveStatus Bus::status(unsigned device) {
    vestrik_disk_status status{};
    vestrik_disk_status_read(handle_, byte(device), &status);
    return {status.code, status.text};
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

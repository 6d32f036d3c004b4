/*
 * Wraps the library's bus and drive calls so that each is made first, then reported on stderr when
 * verbose, with its result handed back unchanged. The calls that begin or end a talk, a listen or
 * an open channel also update the state in the object. release() reads that state to undo what is
 * still pending, so such calls must go through this class and not to the handle directly.
 */
#include "bus_log.h"

#include "failure.h"

#include <vestrik_disk.h>

#include <cstdarg>
#include <cstdio>

namespace vestrik::tool {

namespace {

// Wraps modulo 256, while the log lines and open_channels_ keep the full number as the caller gave
// it.
unsigned char byte(unsigned value) { return static_cast<unsigned char>(value); }

} // namespace

std::string printable(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped too, so the text cannot seem to end early: the bytes
        // A, quote, CR give "A\x22\x0d" between the outer quotes.
        if (code >= 0x20 && code < 0x7f && c != '"' && c != '\\')
            text += c;
        else
            text += format("\\x%02x", code);
    }
    return text + "\"";
}

void Bus::log(const char *pattern, ...) {
    // Tested before any formatting here, but the callers' arguments, such as printable(name), are
    // evaluated even in a quiet run.
    if (!verbose_)
        return;
    va_list arguments;
    va_start(arguments, pattern);
    std::fputs("bus: ", stderr);
    std::vfprintf(stderr, pattern, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

int Bus::listen(unsigned device, unsigned secondary) {
    const int result = cbm_listen(handle_, byte(device), byte(secondary));
    // Follows the latest attempt: a failed LISTEN leaves the flag false even if an earlier one had
    // set it.
    listening_ = result == 0;
    log("LISTEN %u,%u -> %d", device, secondary, result);
    return result;
}

int Bus::talk(unsigned device, unsigned secondary) {
    const int result = cbm_talk(handle_, byte(device), byte(secondary));
    talking_ = result == 0;
    log("TALK %u,%u -> %d", device, secondary, result);
    return result;
}

int Bus::unlisten() {
    const int result = cbm_unlisten(handle_);
    // Cleared whatever the result, so release() does not repeat an UNLISTEN that failed.
    listening_ = false;
    log("UNLISTEN -> %d", result);
    return result;
}

int Bus::untalk() {
    const int result = cbm_untalk(handle_);
    talking_ = false;
    log("UNTALK -> %d", result);
    return result;
}

int Bus::open(unsigned device, unsigned secondary, std::string_view name) {
    const int result = cbm_open(handle_, byte(device), byte(secondary), name.data(), name.size());
    // Only a successful open is remembered. The set holds a pair once, so a channel opened twice
    // is closed once by release().
    if (result == 0)
        open_channels_.insert({device, secondary});
    log("OPEN %u,%u %s -> %d", device, secondary, printable(name).c_str(), result);
    return result;
}

int Bus::close(unsigned device, unsigned secondary) {
    const int result = cbm_close(handle_, byte(device), byte(secondary));
    // Erased even when the close failed; otherwise the loop in release() would pick the same pair
    // again and never end.
    open_channels_.erase({device, secondary});
    log("CLOSE %u,%u -> %d", device, secondary, result);
    return result;
}

int Bus::write(const void *bytes, size_t length) {
    const int result = cbm_raw_write(handle_, bytes, length);
    log("write %zu bytes -> %d", length, result);
    return result;
}

int Bus::read(void *buffer, size_t length) {
    const int result = cbm_raw_read(handle_, buffer, length);
    log("read %zu bytes -> %d", length, result);
    return result;
}

bool Bus::eoi() {
    const int result = cbm_get_eoi(handle_);
    log("EOI? -> %d", result);
    return result != 0;
}

int Bus::reset() {
    const int result = cbm_reset(handle_);
    log("RESET -> %d", result);
    return result;
}

void Bus::lock() {
    cbm_lock(handle_);
    log("lock");
}

void Bus::unlock() {
    cbm_unlock(handle_);
    log("unlock");
}

int Bus::command(unsigned device, std::string_view bytes) {
    const int result = cbm_exec_command(handle_, byte(device), bytes.data(), bytes.size());
    log("command %u %s -> %d", device, printable(bytes).c_str(), result);
    return result;
}

DriveStatus Bus::status(unsigned device) {
    vestrik_disk_status status{};
    vestrik_disk_status_read(handle_, byte(device), &status);
    log("status %u -> %s", device, status.text);
    return {status.code, status.text};
}

int Bus::upload(unsigned device, int address, const void *data, size_t size) {
    const int result = cbm_upload(handle_, byte(device), address, data, size);
    // The mask affects the log alone: an address of -1 shows as $ffff, while the library gets the
    // int as passed.
    log("M-W %u $%04x %zu bytes -> %d", device, static_cast<unsigned>(address) & 0xffffu, size, result);
    return result;
}

int Bus::download(unsigned device, int address, void *buffer, size_t size) {
    const int result = cbm_download(handle_, byte(device), address, buffer, size);
    log("M-R %u $%04x %zu bytes -> %d", device, static_cast<unsigned>(address) & 0xffffu, size, result);
    return result;
}

int Bus::identify(unsigned device, cbm_device_type *type, const char **name) {
    const int result = cbm_identify(handle_, byte(device), type, name);
    log("identify %u -> %d", device, result);
    return result;
}

int Bus::identify_xp1541(unsigned device, cbm_device_type *type, int *cable) {
    const int result = cbm_identify_xp1541(handle_, byte(device), type, cable);
    log("parallel cable test %u -> %d", device, result);
    return result;
}

void Bus::release() {
    if (talking_)
        untalk();
    if (listening_)
        unlisten();
    // close() shrinks the set on each pass. Pairs come in ascending order, so 8,2 is closed before
    // 8,15.
    while (!open_channels_.empty()) {
        const auto [device, secondary] = *open_channels_.begin();
        close(device, secondary);
    }
}

} // namespace vestrik::tool

// A driver plugin that tells why its bus calls fail and sends notices, as
// its environment asks (README.md): for the tool's tests of both vestrik
// extensions of the plugin contract.
#include "vestrik_plugin.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Null until the host calls vestrik_plugin_set_notice. The open tests it before each use, so
// without a forwarder both TELLING_WARNING and TELLING_WAIT have no effect.
vestrik_plugin_notice_t notice = nullptr;
int reason = VESTRIK_BUS_OK;      // what bus_error hands out next
unsigned char talked_secondary = 0;
bool talking = false;
// Offset in ok_status of the next byte to hand out. Talk sets it to 0 and raw_read adds only what
// it copied, so it never passes the end and the subtraction there cannot wrap.
size_t status_sent = 0;
// Only its address counts: it gives the open a handle that is not null.
int handle_storage = 0;

constexpr const char *ok_status = "00, OK,00,00\r";

// Asks the environment anew on each call, so a changed TELLING_REASON takes effect without a new
// open.
int failing_reason() {
    const char *text = std::getenv("TELLING_REASON");
    return text != nullptr ? std::atoi(text) : VESTRIK_BUS_OK;
}

// 0 when the call goes through, else the failure with its reason kept.
int bus_call() {
    const int code = failing_reason();
    if (code == VESTRIK_BUS_OK)
        return 0;
    // The caller sees just 1, so the number has to wait here for bus_error. A later call that goes
    // through does not clear it.
    reason = code;
    return 1;
}

} // namespace

extern "C" {

VESTRIK_PLUGIN_EXPORT void vestrik_plugin_set_notice(vestrik_plugin_notice_t forwarder) { notice = forwarder; }

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_bus_error(cbm_handle, char *text, size_t size) {
    // Taken and cleared in one go: a reason is told once, and a second call gives VESTRIK_BUS_OK
    // with an empty text.
    const int code = reason;
    reason = VESTRIK_BUS_OK;
    if (text != nullptr && size > 0) {
        const std::string said = code == VESTRIK_BUS_OK ? "" : "telling: reason " + std::to_string(code);
        // strncpy leaves a text it cuts without an end, hence the zero set by hand below. The size
        // test above keeps size - 1 from wrapping.
        std::strncpy(text, said.c_str(), size - 1);
        text[size - 1] = '\0';
    }
    return code;
}

VESTRIK_PLUGIN_EXPORT const char *vestrik_plugin_get_driver_name(const char *) { return "telling: no drive"; }

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_driver_open(cbm_handle *handle, const char *) {
    if (const char *warning = std::getenv("TELLING_WARNING"); warning != nullptr && notice != nullptr) {
        notice(VESTRIK_NOTICE_WARNING, warning);
        notice(VESTRIK_NOTICE_WARNING, warning);
    }
    if (const char *waiting = std::getenv("TELLING_WAIT"); waiting != nullptr && notice != nullptr) {
        // Taken before the silent first second, so the 20 seconds include it. After that a notice
        // goes out about every 100 ms; if none is answered with nonzero, the open still succeeds.
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            if (notice(VESTRIK_NOTICE_WAITING, waiting) != 0) {
                reason = VESTRIK_BUS_INTERRUPTED;
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    *handle = reinterpret_cast<cbm_handle>(&handle_storage);
    return 0;
}

VESTRIK_PLUGIN_EXPORT void vestrik_plugin_driver_close(cbm_handle) {}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_raw_write(cbm_handle, const void *, size_t length) {
    return static_cast<int>(length);
}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_raw_read(cbm_handle, void *buffer, size_t length) {
    if (!talking || talked_secondary != 15)
        return 0;
    const size_t left = std::strlen(ok_status) - status_sent;
    // A short buffer gets the status in pieces: with room for 10, its 13 bytes arrive as 10, then
    // 3, then 0.
    const size_t count = left < length ? left : length;
    std::memcpy(buffer, ok_status + status_sent, count);
    status_sent += count;
    return static_cast<int>(count);
}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_open(cbm_handle, unsigned char, unsigned char, const void *, size_t) {
    return bus_call();
}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_close(cbm_handle, unsigned char, unsigned char) { return 0; }

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_listen(cbm_handle, unsigned char, unsigned char) { return bus_call(); }

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_talk(cbm_handle, unsigned char, unsigned char secondary) {
    if (const int failed = bus_call(); failed != 0)
        return failed;
    talking = true;
    talked_secondary = secondary;
    // Each talk starts the status from its first byte, even when the last one was not read to its
    // end.
    status_sent = 0;
    return 0;
}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_unlisten(cbm_handle) { return 0; }

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_untalk(cbm_handle) {
    talking = false;
    return 0;
}

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_get_eoi(cbm_handle) { return 1; }
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_clear_eoi(cbm_handle) { return 0; }
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_reset(cbm_handle) { return bus_call(); }
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_poll(cbm_handle) { return 0; }
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_setrelease(cbm_handle, int, int) { return 0; }
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_wait(cbm_handle, int, int) { return 0; }

} // extern "C"

// The plugin's exported entry points: thin stubs over the protocol engine
// that let no exception reach the library.
#include <string>

#include "plugin_settings.h"
#include "sim/backend.h"
#include "support/guard.h"
#include "vestrik_plugin.h"

namespace {

using vestrik::iec::OpenedBus;

using vestrik::support::guard;

OpenedBus *bus_of(cbm_handle handle) { return reinterpret_cast<OpenedBus *>(handle); }

template <typename Result, typename Body>
Result with_engine(cbm_handle handle, Result fallback, Body &&body) noexcept {
    OpenedBus *bus = bus_of(handle);
    if (!bus)
        return fallback;
    return guard(fallback, [&] { return body(*bus->engine); });
}

std::string &name_text() {
    static std::string text;
    return text;
}

} // namespace

extern "C" {

int vestrik_plugin_init(void) { return 0; }
int vestrik_plugin_uninit(void) { return 0; }

const char *vestrik_plugin_get_driver_name(const char *port) {
    return guard<const char *>("iec", [&] {
        std::string reason;
        auto bus = vestrik::iec::open_configured_bus(&reason, vestrik::iec::Use::describe, port);
        name_text() = bus ? "iec: " + vestrik::iec::describe(*bus) : "iec: unusable settings: " + reason;
        return name_text().c_str();
    });
}

int vestrik_plugin_driver_open(cbm_handle *handle, const char *port) {
    if (!handle)
        return 1;
    return guard(1, [&] {
        std::string reason;
        auto bus = vestrik::iec::open_configured_bus(&reason, vestrik::iec::Use::drive, port);
        if (!bus)
            return 1;
        *handle = reinterpret_cast<cbm_handle>(bus.release());
        return 0;
    });
}

// Every line is let go here, also when the tool leaves on Ctrl-C.
void vestrik_plugin_driver_close(cbm_handle handle) { delete bus_of(handle); }

void vestrik_plugin_lock(cbm_handle) {}
void vestrik_plugin_unlock(cbm_handle) {}

int vestrik_plugin_raw_write(cbm_handle handle, const void *bytes, size_t length) {
    if (!bytes && length > 0)
        return 0;
    return with_engine(handle, 0, [&](auto &e) { return e.write(static_cast<const uint8_t *>(bytes), length); });
}

int vestrik_plugin_raw_read(cbm_handle handle, void *buffer, size_t length) {
    if (!buffer && length > 0)
        return -1;
    return with_engine(handle, -1, [&](auto &e) { return e.read(static_cast<uint8_t *>(buffer), length); });
}

int vestrik_plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary, const void *, size_t) {
    // The name follows through raw_write, then unlisten, as on the bus.
    return with_engine(handle, 1, [&](auto &e) { return e.open(device, secondary); });
}

int vestrik_plugin_close(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_engine(handle, 1, [&](auto &e) { return e.close(device, secondary); });
}

int vestrik_plugin_listen(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_engine(handle, 1, [&](auto &e) { return e.listen(device, secondary); });
}

int vestrik_plugin_talk(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_engine(handle, 1, [&](auto &e) { return e.talk(device, secondary); });
}

int vestrik_plugin_unlisten(cbm_handle handle) {
    return with_engine(handle, 1, [](auto &e) { return e.unlisten(); });
}

int vestrik_plugin_untalk(cbm_handle handle) {
    return with_engine(handle, 1, [](auto &e) { return e.untalk(); });
}

int vestrik_plugin_get_eoi(cbm_handle handle) {
    return with_engine(handle, 0, [](auto &e) { return e.eoi() ? 1 : 0; });
}

int vestrik_plugin_clear_eoi(cbm_handle handle) {
    return with_engine(handle, 0, [](auto &e) {
        e.clear_eoi();
        return 0;
    });
}

int vestrik_plugin_reset(cbm_handle handle) {
    return with_engine(handle, 1, [](auto &e) { return e.reset(); });
}

int vestrik_plugin_iec_poll(cbm_handle handle) {
    return with_engine(handle, 0, [](auto &e) { return static_cast<int>(e.poll()); });
}

int vestrik_plugin_iec_set(cbm_handle handle, int mask) {
    return with_engine(handle, 1, [&](auto &e) {
        e.set_release(static_cast<unsigned>(mask), 0);
        return 0;
    });
}

int vestrik_plugin_iec_release(cbm_handle handle, int mask) {
    return with_engine(handle, 1, [&](auto &e) {
        e.set_release(0, static_cast<unsigned>(mask));
        return 0;
    });
}

int vestrik_plugin_iec_setrelease(cbm_handle handle, int set, int release) {
    return with_engine(handle, 1, [&](auto &e) {
        e.set_release(static_cast<unsigned>(set), static_cast<unsigned>(release));
        return 0;
    });
}

int vestrik_plugin_iec_wait(cbm_handle handle, int line, int state) {
    return with_engine(handle, 0, [&](auto &e) { return static_cast<int>(e.wait(static_cast<unsigned>(line), state != 0)); });
}

} // extern "C"

// Beyond the plugin contract, for tests and benchmarks (found with
// cbm_get_plugin_function_address): the clock of the lines (virtual time
// on the simulated bus), the last bus error in words, and on the simulated
// bus the count of same-microsecond edges of two parties (a modelling error).
// For a line test (the tool's `vestrik lines`): nonzero makes the driver
// opens that follow take the lines as they are, without the check that an
// idle bus reads idle, which would refuse a miswired interface before its
// wires could be examined; 0 puts the check back.
extern "C" VESTRIK_PLUGIN_EXPORT void vestrik_iec_line_test(int on) { vestrik::iec::open_for_line_test = on != 0; }

// The wires the open lines reach, as a mask of the line bits (DATA 1, CLK 2,
// ATN 4, RESET 8, SRQ 16): lines=gpio without srq= has no SRQ.
extern "C" VESTRIK_PLUGIN_EXPORT unsigned vestrik_iec_wires(cbm_handle handle) {
    return with_engine(handle, 0u, [](auto &e) { return e.lines().wires(); });
}

extern "C" VESTRIK_PLUGIN_EXPORT long long vestrik_iec_clock_ns(cbm_handle handle) {
    return with_engine(handle, 0LL, [](auto &e) { return static_cast<long long>(e.lines().now()); });
}

extern "C" VESTRIK_PLUGIN_EXPORT const char *vestrik_iec_last_error(cbm_handle handle) {
    return with_engine<const char *>(handle, "", [](auto &e) { return vestrik::iec::describe(e.last_error()); });
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_iec_collisions(cbm_handle handle) {
    return with_engine(handle, 0ULL, [](auto &e) -> unsigned long long {
        auto *sim = dynamic_cast<vestrik::iec::sim::SimBackend *>(&e.lines());
        return sim ? sim->bus().collisions() : 0;
    });
}

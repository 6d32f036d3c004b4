// The C entry functions of a driver plugin, generated over a driver class,
// each behind one guard so that no exception reaches the library. In one
// source file of the plugin:
//
//   VESTRIK_PLUGIN_KIT_ENTRY_POINTS(my::Driver)
//   VESTRIK_PLUGIN_KIT_PARALLEL_PORT(my::Driver)   // when it has one
//   VESTRIK_PLUGIN_KIT_BUS_ERROR(my::Driver)       // when it tells why a call failed
//   VESTRIK_PLUGIN_KIT_NOTICES()                   // when it gives notices (kit/notices.h)
//
// The driver class provides (results as vestrik_plugin.h gives them):
//   static std::string name(const char *port);             the driver name
//   static std::unique_ptr<Driver> open(const char *port); nullptr: refused
//   int raw_write(const uint8_t *bytes, std::size_t length);
//   int raw_read(uint8_t *buffer, std::size_t length);
//   int open(int device, int secondary);   int close(int device, int secondary);
//   int listen(int device, int secondary); int talk(int device, int secondary);
//   int unlisten();  int untalk();
//   bool eoi();  void clear_eoi();  int reset();
//   int iec_poll();  int iec_setrelease(int set, int release);  int iec_wait(int line, int state);
// for the parallel port: uint8_t pp_read();  void pp_write(uint8_t byte);
// and for the bus error: int bus_error(char *text, std::size_t size) (the
// reason of the last failed call, cleared; as vestrik_plugin.h says).
//
// A missing handle or an exception gives the failure result of the call
// (nonzero for control calls, 0 bytes written, -1 read, no EOI, lines 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/notices.h"
#include "vestrik_plugin.h"

namespace vestrik::kit {

// Runs body and returns its result, or fallback when it throws.
template <typename Result, typename Body>
Result guarded(Result fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename Driver>
Driver *driver_of(cbm_handle handle) {
    return reinterpret_cast<Driver *>(handle);
}

// Runs body on the handle's driver; fallback for a missing handle or a throw.
template <typename Driver, typename Result, typename Body>
Result with_driver(cbm_handle handle, Result fallback, Body &&body) noexcept {
    Driver *driver = driver_of<Driver>(handle);
    if (!driver)
        return fallback;
    return guarded(fallback, [&] { return body(*driver); });
}

// The bodies of the entry functions; the macros below give them their C names.
template <typename Driver>
struct Entries {
    static const char *driver_name(const char *port) noexcept {
        // The text must outlive the call; the library copies it at once.
        static std::string text;
        return guarded<const char *>("(driver name unavailable)", [&] {
            text = Driver::name(port);
            return text.c_str();
        });
    }
    static int driver_open(cbm_handle *handle, const char *port) noexcept {
        if (!handle)
            return 1;
        return guarded(1, [&] {
            std::unique_ptr<Driver> driver = Driver::open(port);
            if (!driver)
                return 1;
            *handle = reinterpret_cast<cbm_handle>(driver.release());
            return 0;
        });
    }
    static void driver_close(cbm_handle handle) noexcept { delete driver_of<Driver>(handle); }

    static int raw_write(cbm_handle handle, const void *bytes, std::size_t length) noexcept {
        if (!bytes && length > 0)
            return 0;
        return with_driver<Driver>(handle, 0, [&](Driver &d) { return d.raw_write(static_cast<const uint8_t *>(bytes), length); });
    }
    static int raw_read(cbm_handle handle, void *buffer, std::size_t length) noexcept {
        if (!buffer && length > 0)
            return -1;
        return with_driver<Driver>(handle, -1, [&](Driver &d) { return d.raw_read(static_cast<uint8_t *>(buffer), length); });
    }
    // The name arrives afterwards through raw_write, then unlisten, as on the bus.
    static int open(cbm_handle handle, unsigned char device, unsigned char secondary, const void *, std::size_t) noexcept {
        return with_driver<Driver>(handle, 1, [&](Driver &d) { return d.open(device, secondary); });
    }
    static int close(cbm_handle handle, unsigned char device, unsigned char secondary) noexcept {
        return with_driver<Driver>(handle, 1, [&](Driver &d) { return d.close(device, secondary); });
    }
    static int listen(cbm_handle handle, unsigned char device, unsigned char secondary) noexcept {
        return with_driver<Driver>(handle, 1, [&](Driver &d) { return d.listen(device, secondary); });
    }
    static int talk(cbm_handle handle, unsigned char device, unsigned char secondary) noexcept {
        return with_driver<Driver>(handle, 1, [&](Driver &d) { return d.talk(device, secondary); });
    }
    static int unlisten(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 1, [](Driver &d) { return d.unlisten(); });
    }
    static int untalk(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 1, [](Driver &d) { return d.untalk(); });
    }
    static int get_eoi(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 0, [](Driver &d) { return d.eoi() ? 1 : 0; });
    }
    static int clear_eoi(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 0, [](Driver &d) {
            d.clear_eoi();
            return 0;
        });
    }
    static int reset(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 1, [](Driver &d) { return d.reset(); });
    }
    static int iec_poll(cbm_handle handle) noexcept {
        return with_driver<Driver>(handle, 0, [](Driver &d) { return d.iec_poll(); });
    }
    static int iec_setrelease(cbm_handle handle, int set, int release) noexcept {
        return with_driver<Driver>(handle, 1, [&](Driver &d) { return d.iec_setrelease(set, release); });
    }
    static int iec_wait(cbm_handle handle, int line, int state) noexcept {
        return with_driver<Driver>(handle, 0, [&](Driver &d) { return d.iec_wait(line, state); });
    }
    static unsigned char pp_read(cbm_handle handle) noexcept {
        return with_driver<Driver, unsigned char>(handle, 0xFF, [](Driver &d) { return d.pp_read(); });
    }
    static void pp_write(cbm_handle handle, unsigned char byte) noexcept {
        with_driver<Driver>(handle, 0, [&](Driver &d) {
            d.pp_write(byte);
            return 0;
        });
    }
    static int bus_error(cbm_handle handle, char *text, std::size_t size) noexcept {
        if (text && size > 0)
            text[0] = '\0';
        return with_driver<Driver>(handle, static_cast<int>(VESTRIK_BUS_UNKNOWN),
                                   [&](Driver &d) { return d.bus_error(text, size); });
    }
};

} // namespace vestrik::kit

// Every required entry point, and the optional ones of the serial bus.
#define VESTRIK_PLUGIN_KIT_ENTRY_POINTS(Driver)                                                                       \
    extern "C" {                                                                                                      \
    int vestrik_plugin_init(void) { return 0; }                                                                       \
    int vestrik_plugin_uninit(void) { return 0; }                                                                     \
    const char *vestrik_plugin_get_driver_name(const char *port) {                                                    \
        return ::vestrik::kit::Entries<Driver>::driver_name(port);                                                    \
    }                                                                                                                 \
    int vestrik_plugin_driver_open(cbm_handle *handle, const char *port) {                                            \
        return ::vestrik::kit::Entries<Driver>::driver_open(handle, port);                                            \
    }                                                                                                                 \
    void vestrik_plugin_driver_close(cbm_handle handle) { ::vestrik::kit::Entries<Driver>::driver_close(handle); }   \
    void vestrik_plugin_lock(cbm_handle) {}                                                                           \
    void vestrik_plugin_unlock(cbm_handle) {}                                                                         \
    int vestrik_plugin_raw_write(cbm_handle handle, const void *bytes, size_t length) {                              \
        return ::vestrik::kit::Entries<Driver>::raw_write(handle, bytes, length);                                     \
    }                                                                                                                 \
    int vestrik_plugin_raw_read(cbm_handle handle, void *buffer, size_t length) {                                    \
        return ::vestrik::kit::Entries<Driver>::raw_read(handle, buffer, length);                                     \
    }                                                                                                                 \
    int vestrik_plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary, const void *name,      \
                            size_t length) {                                                                          \
        return ::vestrik::kit::Entries<Driver>::open(handle, device, secondary, name, length);                        \
    }                                                                                                                 \
    int vestrik_plugin_close(cbm_handle handle, unsigned char device, unsigned char secondary) {                      \
        return ::vestrik::kit::Entries<Driver>::close(handle, device, secondary);                                     \
    }                                                                                                                 \
    int vestrik_plugin_listen(cbm_handle handle, unsigned char device, unsigned char secondary) {                     \
        return ::vestrik::kit::Entries<Driver>::listen(handle, device, secondary);                                    \
    }                                                                                                                 \
    int vestrik_plugin_talk(cbm_handle handle, unsigned char device, unsigned char secondary) {                       \
        return ::vestrik::kit::Entries<Driver>::talk(handle, device, secondary);                                      \
    }                                                                                                                 \
    int vestrik_plugin_unlisten(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::unlisten(handle); }     \
    int vestrik_plugin_untalk(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::untalk(handle); }         \
    int vestrik_plugin_get_eoi(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::get_eoi(handle); }       \
    int vestrik_plugin_clear_eoi(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::clear_eoi(handle); }   \
    int vestrik_plugin_reset(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::reset(handle); }           \
    int vestrik_plugin_iec_poll(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::iec_poll(handle); }     \
    int vestrik_plugin_iec_set(cbm_handle handle, int mask) {                                                         \
        return ::vestrik::kit::Entries<Driver>::iec_setrelease(handle, mask, 0);                                      \
    }                                                                                                                 \
    int vestrik_plugin_iec_release(cbm_handle handle, int mask) {                                                     \
        return ::vestrik::kit::Entries<Driver>::iec_setrelease(handle, 0, mask);                                      \
    }                                                                                                                 \
    int vestrik_plugin_iec_setrelease(cbm_handle handle, int set, int release) {                                      \
        return ::vestrik::kit::Entries<Driver>::iec_setrelease(handle, set, release);                                 \
    }                                                                                                                 \
    int vestrik_plugin_iec_wait(cbm_handle handle, int line, int state) {                                             \
        return ::vestrik::kit::Entries<Driver>::iec_wait(handle, line, state);                                        \
    }                                                                                                                 \
    }

// Why the last bus call failed, for a driver that says.
#define VESTRIK_PLUGIN_KIT_BUS_ERROR(Driver)                                                                          \
    extern "C" {                                                                                                      \
    int vestrik_plugin_bus_error(cbm_handle handle, char *text, size_t size) {                                        \
        return ::vestrik::kit::Entries<Driver>::bus_error(handle, text, size);                                        \
    }                                                                                                                 \
    }

// The forwarder for notices, kept by kit/notices.h.
#define VESTRIK_PLUGIN_KIT_NOTICES()                                                                                  \
    extern "C" {                                                                                                      \
    void vestrik_plugin_set_notice(vestrik_plugin_notice_t notice) { ::vestrik::kit::set_notice_forwarder(notice); } \
    }

// The parallel port, for a driver that has one.
#define VESTRIK_PLUGIN_KIT_PARALLEL_PORT(Driver)                                                                      \
    extern "C" {                                                                                                      \
    unsigned char vestrik_plugin_pp_read(cbm_handle handle) { return ::vestrik::kit::Entries<Driver>::pp_read(handle); } \
    void vestrik_plugin_pp_write(cbm_handle handle, unsigned char byte) {                                             \
        ::vestrik::kit::Entries<Driver>::pp_write(handle, byte);                                                      \
    }                                                                                                                 \
    }

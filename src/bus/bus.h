// Internal bus primitives: the forwarding layer between the library and the
// bound plugin's entry points that the command channel and the drive
// services call directly; the exported cbm_ functions are thin stubs over
// them. (The burst, tape and debug functions, which nothing inside the
// library uses, forward straight from their exported stubs in bus.cpp.)
//
// Without a bound plugin every function returns -1 (255 where the result is
// a byte) and makes no call; void functions do nothing. With a bound plugin
// that lacks an optional entry point: pp_read gives 255, the line functions
// go through iec_setrelease, void functions do nothing.
//
// Not noexcept on purpose: each forwarder then compiles to one slot load,
// one test and a tail jump into the plugin, whose entry points are C
// functions that throw nothing.
#pragma once

#include <cstddef>

#include "vestrik.h"

namespace vestrik::bus {

void lock(cbm_handle handle);
void unlock(cbm_handle handle);
int raw_write(cbm_handle handle, const void *bytes, std::size_t length);
int raw_read(cbm_handle handle, void *buffer, std::size_t length);
int listen(cbm_handle handle, unsigned char device, unsigned char secondary);
int talk(cbm_handle handle, unsigned char device, unsigned char secondary);
int unlisten(cbm_handle handle);
int untalk(cbm_handle handle);
int close(cbm_handle handle, unsigned char device, unsigned char secondary);
int get_eoi(cbm_handle handle);
int clear_eoi(cbm_handle handle);
int reset(cbm_handle handle);
unsigned char pp_read(cbm_handle handle);
void pp_write(cbm_handle handle, unsigned char byte);
int iec_poll(cbm_handle handle);
int iec_set(cbm_handle handle, int mask);
int iec_release(cbm_handle handle, int mask);
int iec_setrelease(cbm_handle handle, int set, int release);
int iec_wait(cbm_handle handle, int line, int state);
int iec_get(cbm_handle handle, int mask);
// The optional clock and bounded wait of vestrik_plugin.h, with their
// fallbacks (CLOCK_MONOTONIC; iec_poll against the clock).
long long iec_clock(cbm_handle handle);
int iec_wait_until(cbm_handle handle, int mask, int state, long long deadline);
// The plugin's open entry point itself (no name transfer).
int plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary,
                const void *name, std::size_t length);

} // namespace vestrik::bus

// Internal bus primitives: the one forwarding layer between the library and
// the bound plugin's entry points, with every fallback for optional ones.
// The exported cbm_ functions are thin stubs over these; the command channel
// and the drive services call these directly.
//
// Without a bound plugin every function returns -1 (255 where the result is
// a byte) and makes no call; void functions do nothing. With a bound plugin
// that lacks an optional entry point: pp_read gives 255, the burst byte
// reads 0, the line functions go through iec_setrelease, the track, tape
// and debug functions -1, the block transfers -1 without the family's
// single-byte entry point (else the length), void functions nothing.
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
// The plugin's open entry point itself (no name transfer).
int plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary,
                const void *name, std::size_t length);

unsigned char parallel_burst_read(cbm_handle handle);
void parallel_burst_write(cbm_handle handle, unsigned char byte);
int parallel_burst_read_n(cbm_handle handle, unsigned char *buffer, unsigned int length);
int parallel_burst_write_n(cbm_handle handle, const unsigned char *bytes,
                           unsigned int length);
int parallel_burst_read_track(cbm_handle handle, unsigned char *buffer,
                              unsigned int length);
int parallel_burst_read_track_var(cbm_handle handle, unsigned char *buffer,
                                  unsigned int length);
int parallel_burst_write_track(cbm_handle handle, unsigned char *buffer,
                               unsigned int length);

unsigned char srq_burst_read(cbm_handle handle);
void srq_burst_write(cbm_handle handle, unsigned char byte);
int srq_burst_read_n(cbm_handle handle, unsigned char *buffer, unsigned int length);
int srq_burst_write_n(cbm_handle handle, const unsigned char *bytes, unsigned int length);
int srq_burst_read_track(cbm_handle handle, unsigned char *buffer, unsigned int length);
int srq_burst_write_track(cbm_handle handle, unsigned char *buffer, unsigned int length);

int tap_prepare_capture(cbm_handle handle, int *status);
int tap_prepare_write(cbm_handle handle, int *status);
int tap_get_sense(cbm_handle handle, int *status);
int tap_wait_for_stop_sense(cbm_handle handle, int *status);
int tap_wait_for_play_sense(cbm_handle handle, int *status);
int tap_motor_on(cbm_handle handle, int *status);
int tap_motor_off(cbm_handle handle, int *status);
int tap_start_capture(cbm_handle handle, unsigned char *buffer, unsigned int length, int *status,
                      int *count);
int tap_start_write(cbm_handle handle, unsigned char *buffer, unsigned int length, int *status,
                    int *count);
int tap_get_ver(cbm_handle handle, int *status);
int tap_download_config(cbm_handle handle, unsigned char *buffer, unsigned int length,
                        int *status, int *count);
int tap_upload_config(cbm_handle handle, unsigned char *buffer, unsigned int length, int *status,
                      int *count);
int tap_break(cbm_handle handle);

int iec_dbg_read(cbm_handle handle);
int iec_dbg_write(cbm_handle handle, unsigned char value);

} // namespace vestrik::bus

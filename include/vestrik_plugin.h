/*
 * vestrik driver plugin interface.
 *
 * A driver plugin is a shared library that drives one kind of adapter. The
 * library loads it with dlopen(RTLD_NOW) from the "location" key of the
 * plugin's section in the configuration file, and looks up each entry point
 * below by its exported name. Include this header in the plugin: it declares
 * every entry point with default visibility, so the plugin exports them even
 * when built with -fvisibility=hidden, and the compiler checks each
 * definition against its prototype.
 *
 *   [plugins]
 *   default=myadapter
 *
 *   [myadapter]
 *   location=/usr/local/lib/vestrik/libmyadapter.so
 *   # Active=0 would disable it
 *
 * Contract:
 *  - The handle is the plugin's own. vestrik_plugin_driver_open() creates it
 *    and stores it; the library passes it unchanged to every later call and
 *    never looks inside; vestrik_plugin_driver_close() ends it.
 *  - The port text (the part after ":" of the adapter text a client gave) is
 *    passed unchanged and may be NULL. Its syntax is the plugin's.
 *  - REQUIRED entry points must all be exported: a plugin that lacks one is
 *    refused when it is loaded (its uninit, if any, is called and it is
 *    unloaded; the name of the missing entry point goes to stderr).
 *  - OPTIONAL entry points may be left out; the library then supplies the
 *    fallback noted beside each.
 *  - Results: 0 means success for control calls; transfers return a byte
 *    count. Unless noted the library hands the result to its caller unchanged.
 *  - The library calls the plugin from one client thread at a time.
 *  - Bus protocol the drive services rely on: open() leaves the device
 *    listening (the library then sends the name with raw_write() and ends with
 *    unlisten()); listen()/talk() return nonzero when no device answers.
 */
#ifndef VESTRIK_PLUGIN_H
#define VESTRIK_PLUGIN_H

#include "vestrik.h"

#if defined(__GNUC__) || defined(__clang__)
#define VESTRIK_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define VESTRIK_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle -------------------------------------------------------- */

/* OPTIONAL. Called once after binding; 0 = ready, nonzero = refused (the
 * driver open fails with that value and the plugin is released). */
typedef int (*vestrik_plugin_init_t)(void);
/* OPTIONAL. Called exactly once when the plugin is released (also after a
 * refused init); the result is ignored. */
typedef int (*vestrik_plugin_uninit_t)(void);
/* REQUIRED. A text naming the driver for the port; the library copies it at
 * once. */
typedef const char *(*vestrik_plugin_get_driver_name_t)(const char *port);
/* REQUIRED. Opens the adapter and stores the new handle; 0 when opened, else
 * a failure code handed to the client. */
typedef int (*vestrik_plugin_driver_open_t)(cbm_handle *handle, const char *port);
/* REQUIRED. Ends the handle. */
typedef void (*vestrik_plugin_driver_close_t)(cbm_handle handle);
/* OPTIONAL (fallback: nothing). Bus arbitration between clients. */
typedef void (*vestrik_plugin_lock_t)(cbm_handle handle);
typedef void (*vestrik_plugin_unlock_t)(cbm_handle handle);

/* ---- vestrik extensions (OPTIONAL) ------------------------------------- */

/* Why the most recent failed bus call failed (the codes VESTRIK_BUS_ of
 * vestrik.h). The plugin records the reason of each bus call that fails (a
 * later failure replaces an earlier one; a call that succeeds changes
 * nothing) and hands it out here, clearing it: the result is the code, or
 * VESTRIK_BUS_OK when nothing failed since the last call; text receives a
 * text naming what happened, NUL-terminated and cut to size, or "" to let
 * the library give the code's standard text. The library always passes a
 * buffer of at least 256 bytes.
 * Fallback: the library answers VESTRIK_BUS_UNKNOWN with its standard
 * text. */
typedef int (*vestrik_plugin_bus_error_t)(cbm_handle handle, char *text, size_t size);

/* The library's forwarder to the client's notice handler
 * (vestrik_set_notice_handler); never NULL. kind is VESTRIK_NOTICE_WARNING or
 * VESTRIK_NOTICE_WAITING; text (NULL counts as "") is copied by nobody and
 * only needs to live during the call. Returns the handler's answer, 0 when
 * no handler is set: nonzero to a WAITING notice asks the plugin to give up
 * the wait; the answer to a WARNING means nothing.
 * May be called from any thread of the plugin, also during a bus call. */
typedef int (*vestrik_plugin_notice_t)(int kind, const char *text);
/* Hands the plugin the forwarder. Called once at binding, before init, and
 * again with the same forwarder at every later bind. The plugin keeps it
 * until it is released (uninit).
 * Fallback: nothing (the plugin has no way to tell). Rules for a plugin
 * that has it:
 *  - A wait on something outside the plugin (the image's lock held by
 *    another process) never gives up on its own and never goes on without
 *    what it waits for. After about one second it calls
 *    notice(VESTRIK_NOTICE_WAITING, text) with a text such as "waiting for
 *    another vestrik (pid 1234) using disk.d64" ("another process" where the
 *    holder cannot be found), then again about every 100 ms with the same
 *    text while it waits. A nonzero answer ends the wait at once: the
 *    operation fails with nothing written, and its bus error reason is
 *    VESTRIK_BUS_INTERRUPTED.
 *  - A configuration key the plugin does not know is named with
 *    notice(VESTRIK_NOTICE_WARNING, "FILE:LINE: unknown key 'read-only' in
 *    [vdrive]; did you mean 'readonly'?") at driver open and when the driver
 *    name is asked for (vestrik_configuration_line_of and
 *    vestrik_configuration_path give FILE and LINE). A key that looks like a
 *    protection key (its nearest known key protects from writing) refuses
 *    the open instead, naming it. */
typedef void (*vestrik_plugin_set_notice_t)(vestrik_plugin_notice_t notice);

/* ---- serial bus (all REQUIRED) ---------------------------------------- */

/* Number of bytes written. */
typedef int (*vestrik_plugin_raw_write_t)(cbm_handle handle, const void *bytes, size_t length);
/* Number of bytes read, negative on failure. */
typedef int (*vestrik_plugin_raw_read_t)(cbm_handle handle, void *buffer, size_t length);
/* OPEN on device/secondary, leaving the device listening; 0 = success. */
typedef int (*vestrik_plugin_open_t)(cbm_handle handle, unsigned char device,
                                     unsigned char secondary, const void *name, size_t length);
typedef int (*vestrik_plugin_close_t)(cbm_handle handle, unsigned char device,
                                      unsigned char secondary);
/* 0 = the device answered. */
typedef int (*vestrik_plugin_listen_t)(cbm_handle handle, unsigned char device,
                                       unsigned char secondary);
typedef int (*vestrik_plugin_talk_t)(cbm_handle handle, unsigned char device,
                                     unsigned char secondary);
typedef int (*vestrik_plugin_unlisten_t)(cbm_handle handle);
typedef int (*vestrik_plugin_untalk_t)(cbm_handle handle);
/* Nonzero when the last byte read was the last of the talker's stream. */
typedef int (*vestrik_plugin_get_eoi_t)(cbm_handle handle);
typedef int (*vestrik_plugin_clear_eoi_t)(cbm_handle handle);
typedef int (*vestrik_plugin_reset_t)(cbm_handle handle);

/* ---- bus lines -------------------------------------------------------- */

/* REQUIRED. Bit mask of the lines now set. */
typedef int (*vestrik_plugin_iec_poll_t)(cbm_handle handle);
/* OPTIONAL (fallback: iec_setrelease(handle, mask, 0)). */
typedef int (*vestrik_plugin_iec_set_t)(cbm_handle handle, int mask);
/* OPTIONAL (fallback: iec_setrelease(handle, 0, mask)). */
typedef int (*vestrik_plugin_iec_release_t)(cbm_handle handle, int mask);
/* REQUIRED. */
typedef int (*vestrik_plugin_iec_setrelease_t)(cbm_handle handle, int set, int release);
/* REQUIRED. Waits until line has state; should not block forever. */
typedef int (*vestrik_plugin_iec_wait_t)(cbm_handle handle, int line, int state);
/* OPTIONAL (a vestrik extension). The clock the lines are timed by, in
 * nanoseconds: monotonic, with a zero of the plugin's own; on a simulated
 * bus its virtual time. Programs that time line changes themselves (the
 * drive programs' transfer) read it.
 * Fallback: the host's CLOCK_MONOTONIC. */
typedef long long (*vestrik_plugin_iec_clock_t)(cbm_handle handle);
/* OPTIONAL (a vestrik extension). Waits until (lines & mask) == state or
 * the clock of iec_clock reaches deadline, reading as often as the adapter
 * can (no sleeping: the waits it serves are short windows); returns the
 * lines of the last read (the iec_poll mask), negative when the lines
 * cannot be read. mask 0 keeps the host's lines as they are until deadline
 * (a timed hold) and returns the lines then.
 * Fallback: the library reads iec_poll against the clock. */
typedef int (*vestrik_plugin_iec_wait_until_t)(cbm_handle handle, int mask, int state,
                                               long long deadline);

/* ---- parallel port (OPTIONAL) ----------------------------------------- */

/* Fallback: 255. The byte on the parallel lines as the adapter reads them. */
typedef unsigned char (*vestrik_plugin_pp_read_t)(cbm_handle handle);
/* Fallback: nothing. */
typedef void (*vestrik_plugin_pp_write_t)(cbm_handle handle, unsigned char byte);

/* ---- parallel and SRQ burst (OPTIONAL) -------------------------------- */

/* Fallback: 0. Also used byte by byte for the _n block transfers (which
 * return -1 without it, unless there is nothing to move). */
typedef unsigned char (*vestrik_plugin_parallel_burst_read_t)(cbm_handle handle);
/* Fallback: nothing. */
typedef void (*vestrik_plugin_parallel_burst_write_t)(cbm_handle handle, unsigned char byte);
/* Fallback: -1. */
typedef int (*vestrik_plugin_parallel_burst_read_track_t)(cbm_handle handle, unsigned char *buffer,
                                                          unsigned int length);
typedef int (*vestrik_plugin_parallel_burst_write_track_t)(cbm_handle handle,
                                                           unsigned char *buffer,
                                                           unsigned int length);
typedef unsigned char (*vestrik_plugin_srq_burst_read_t)(cbm_handle handle);
typedef void (*vestrik_plugin_srq_burst_write_t)(cbm_handle handle, unsigned char byte);
typedef int (*vestrik_plugin_srq_burst_read_track_t)(cbm_handle handle, unsigned char *buffer,
                                                     unsigned int length);
typedef int (*vestrik_plugin_srq_burst_write_track_t)(cbm_handle handle, unsigned char *buffer,
                                                      unsigned int length);

/* ---- tape (OPTIONAL, fallback: -1; arguments pass through) ------------- */

typedef int (*vestrik_plugin_tap_status_t)(cbm_handle handle, int *status);
typedef int (*vestrik_plugin_tap_transfer_t)(cbm_handle handle, unsigned char *buffer,
                                             unsigned int length, int *status, int *count);
typedef int (*vestrik_plugin_tap_break_t)(cbm_handle handle);

/* ---- the entry points, by name ---------------------------------------- */

VESTRIK_PLUGIN_EXPORT int vestrik_plugin_init(void);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_uninit(void);
VESTRIK_PLUGIN_EXPORT const char *vestrik_plugin_get_driver_name(const char *port);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_driver_open(cbm_handle *handle, const char *port);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_driver_close(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_lock(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_unlock(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_bus_error(cbm_handle handle, char *text, size_t size);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_set_notice(vestrik_plugin_notice_t notice);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_raw_write(cbm_handle handle, const void *bytes,
                                                   size_t length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_raw_read(cbm_handle handle, void *buffer, size_t length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_open(cbm_handle handle, unsigned char device,
                                              unsigned char secondary, const void *name,
                                              size_t length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_close(cbm_handle handle, unsigned char device,
                                               unsigned char secondary);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_listen(cbm_handle handle, unsigned char device,
                                                unsigned char secondary);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_talk(cbm_handle handle, unsigned char device,
                                              unsigned char secondary);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_unlisten(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_untalk(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_get_eoi(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_clear_eoi(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_reset(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT unsigned char vestrik_plugin_pp_read(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_pp_write(cbm_handle handle, unsigned char byte);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_poll(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_set(cbm_handle handle, int mask);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_release(cbm_handle handle, int mask);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_setrelease(cbm_handle handle, int set, int release);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_wait(cbm_handle handle, int line, int state);
VESTRIK_PLUGIN_EXPORT long long vestrik_plugin_iec_clock(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_iec_wait_until(cbm_handle handle, int mask, int state,
                                                        long long deadline);
VESTRIK_PLUGIN_EXPORT unsigned char vestrik_plugin_parallel_burst_read(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_parallel_burst_write(cbm_handle handle,
                                                               unsigned char byte);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_parallel_burst_read_track(cbm_handle handle,
                                                                   unsigned char *buffer,
                                                                   unsigned int length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_parallel_burst_write_track(cbm_handle handle,
                                                                    unsigned char *buffer,
                                                                    unsigned int length);
VESTRIK_PLUGIN_EXPORT unsigned char vestrik_plugin_srq_burst_read(cbm_handle handle);
VESTRIK_PLUGIN_EXPORT void vestrik_plugin_srq_burst_write(cbm_handle handle, unsigned char byte);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_srq_burst_read_track(cbm_handle handle,
                                                              unsigned char *buffer,
                                                              unsigned int length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_srq_burst_write_track(cbm_handle handle,
                                                               unsigned char *buffer,
                                                               unsigned int length);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_prepare_capture(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_prepare_write(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_get_sense(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_wait_for_stop_sense(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_wait_for_play_sense(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_motor_on(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_motor_off(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_start_capture(cbm_handle handle,
                                                           unsigned char *buffer,
                                                           unsigned int length, int *status,
                                                           int *count);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_start_write(cbm_handle handle, unsigned char *buffer,
                                                         unsigned int length, int *status,
                                                         int *count);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_get_ver(cbm_handle handle, int *status);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_download_config(cbm_handle handle,
                                                             unsigned char *buffer,
                                                             unsigned int length, int *status,
                                                             int *count);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_upload_config(cbm_handle handle,
                                                           unsigned char *buffer,
                                                           unsigned int length, int *status,
                                                           int *count);
VESTRIK_PLUGIN_EXPORT int vestrik_plugin_tap_break(cbm_handle handle);

#ifdef __cplusplus
}
#endif

#endif /* VESTRIK_PLUGIN_H */

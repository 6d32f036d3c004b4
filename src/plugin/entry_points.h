// Every entry point of a driver plugin, once. The slot table, the type of
// each slot, the names the loader looks up, which entry points a plugin must
// have and the names the trace writes all come from this one list, so that
// an entry point added here is bound, checked and traced everywhere.
//
// VESTRIK_PLUGIN_ENTRY_POINTS(X) calls X(slot, type, need) for each entry
// point in slot order:
//   slot  the entry point's name without "vestrik_plugin_"; the exported
//         name is "vestrik_plugin_" followed by it;
//   type  its function pointer type;
//   need  required  a plugin that lacks it is refused when it is bound;
//         optional  may be missing: its forwarder then takes the fallback
//                   vestrik_plugin.h notes beside it;
//         internal  no plugin can export it (the block transfers, the
//                   variable-length track read, the debug lines): never
//                   filled, so its forwarder always takes the fallback.
#pragma once

#include "vestrik_plugin.h"

namespace vestrik::plugin {

// The types of the internal slots, which vestrik_plugin.h does not declare.
using block_read_t = int (*)(cbm_handle, unsigned char *, unsigned int);
using block_write_t = int (*)(cbm_handle, const unsigned char *, unsigned int);
using dbg_read_t = int (*)(cbm_handle);
using dbg_write_t = int (*)(cbm_handle, unsigned char);

} // namespace vestrik::plugin

// clang-format off
#define VESTRIK_PLUGIN_ENTRY_POINTS(X)                                                          \
    /* lifecycle */                                                                             \
    X(init,                          vestrik_plugin_init_t,                        optional)    \
    X(uninit,                        vestrik_plugin_uninit_t,                      optional)    \
    X(get_driver_name,               vestrik_plugin_get_driver_name_t,             required)    \
    X(driver_open,                   vestrik_plugin_driver_open_t,                 required)    \
    X(driver_close,                  vestrik_plugin_driver_close_t,                required)    \
    X(lock,                          vestrik_plugin_lock_t,                        optional)    \
    X(unlock,                        vestrik_plugin_unlock_t,                      optional)    \
    /* vestrik extensions */                                                                    \
    X(bus_error,                     vestrik_plugin_bus_error_t,                   optional)    \
    X(set_notice,                    vestrik_plugin_set_notice_t,                  optional)    \
    /* serial bus */                                                                            \
    X(raw_write,                     vestrik_plugin_raw_write_t,                   required)    \
    X(raw_read,                      vestrik_plugin_raw_read_t,                    required)    \
    X(open,                          vestrik_plugin_open_t,                        required)    \
    X(close,                         vestrik_plugin_close_t,                       required)    \
    X(listen,                        vestrik_plugin_listen_t,                      required)    \
    X(talk,                          vestrik_plugin_talk_t,                        required)    \
    X(unlisten,                      vestrik_plugin_unlisten_t,                    required)    \
    X(untalk,                        vestrik_plugin_untalk_t,                      required)    \
    X(get_eoi,                       vestrik_plugin_get_eoi_t,                     required)    \
    X(clear_eoi,                     vestrik_plugin_clear_eoi_t,                   required)    \
    X(reset,                         vestrik_plugin_reset_t,                       required)    \
    /* parallel port */                                                                         \
    X(pp_read,                       vestrik_plugin_pp_read_t,                     optional)    \
    X(pp_write,                      vestrik_plugin_pp_write_t,                    optional)    \
    /* bus lines */                                                                             \
    X(iec_poll,                      vestrik_plugin_iec_poll_t,                    required)    \
    X(iec_set,                       vestrik_plugin_iec_set_t,                     optional)    \
    X(iec_release,                   vestrik_plugin_iec_release_t,                 optional)    \
    X(iec_setrelease,                vestrik_plugin_iec_setrelease_t,              required)    \
    X(iec_wait,                      vestrik_plugin_iec_wait_t,                    required)    \
    X(iec_clock,                     vestrik_plugin_iec_clock_t,                   optional)    \
    X(iec_wait_until,                vestrik_plugin_iec_wait_until_t,              optional)    \
    /* parallel burst */                                                                        \
    X(parallel_burst_read,           vestrik_plugin_parallel_burst_read_t,         optional)    \
    X(parallel_burst_write,          vestrik_plugin_parallel_burst_write_t,        optional)    \
    X(parallel_block_read,           vestrik::plugin::block_read_t,                internal)    \
    X(parallel_block_write,          vestrik::plugin::block_write_t,               internal)    \
    X(parallel_burst_read_track,     vestrik_plugin_parallel_burst_read_track_t,   optional)    \
    X(parallel_burst_write_track,    vestrik_plugin_parallel_burst_write_track_t,  optional)    \
    X(parallel_burst_read_track_var, vestrik::plugin::block_read_t,                internal)    \
    X(iec_dbg_read,                  vestrik::plugin::dbg_read_t,                  internal)    \
    X(iec_dbg_write,                 vestrik::plugin::dbg_write_t,                 internal)    \
    /* SRQ burst */                                                                             \
    X(srq_burst_read,                vestrik_plugin_srq_burst_read_t,              optional)    \
    X(srq_burst_write,               vestrik_plugin_srq_burst_write_t,             optional)    \
    X(srq_block_read,                vestrik::plugin::block_read_t,                internal)    \
    X(srq_block_write,               vestrik::plugin::block_write_t,               internal)    \
    X(srq_burst_read_track,          vestrik_plugin_srq_burst_read_track_t,        optional)    \
    X(srq_burst_write_track,         vestrik_plugin_srq_burst_write_track_t,       optional)    \
    /* tape */                                                                                  \
    X(tap_prepare_capture,           vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_prepare_write,             vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_get_sense,                 vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_wait_for_stop_sense,       vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_wait_for_play_sense,       vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_motor_on,                  vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_motor_off,                 vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_start_capture,             vestrik_plugin_tap_transfer_t,                optional)    \
    X(tap_start_write,               vestrik_plugin_tap_transfer_t,                optional)    \
    X(tap_get_ver,                   vestrik_plugin_tap_status_t,                  optional)    \
    X(tap_download_config,           vestrik_plugin_tap_transfer_t,                optional)    \
    X(tap_upload_config,             vestrik_plugin_tap_transfer_t,                optional)    \
    X(tap_break,                     vestrik_plugin_tap_break_t,                   optional)
// clang-format on

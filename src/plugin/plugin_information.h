// The process-wide table of the bound plugin's entry points. Each slot holds
// the address of one entry point or is empty; the bus forwarders read their
// slot at every call, so a plugin bound later is used at once.
#pragma once

#include <cstddef>
#include <tuple>

#include "vestrik_plugin.h"

namespace vestrik::plugin {

// Slots in table order. The seven slots without an entry-point name (the
// block transfers, the variable-length track read and the debug lines) are
// never filled; their forwarders always take the fallback.
enum class Slot : std::size_t {
    init,
    uninit,
    get_driver_name,
    driver_open,
    driver_close,
    lock,
    unlock,
    raw_write,
    raw_read,
    open,
    close,
    listen,
    talk,
    unlisten,
    untalk,
    get_eoi,
    clear_eoi,
    reset,
    pp_read,
    pp_write,
    iec_poll,
    iec_set,
    iec_release,
    iec_setrelease,
    iec_wait,
    parallel_burst_read,
    parallel_burst_write,
    parallel_block_read,
    parallel_block_write,
    parallel_burst_read_track,
    parallel_burst_write_track,
    parallel_burst_read_track_var,
    iec_dbg_read,
    iec_dbg_write,
    srq_burst_read,
    srq_burst_write,
    srq_block_read,
    srq_block_write,
    srq_burst_read_track,
    srq_burst_write_track,
    tap_prepare_capture,
    tap_prepare_write,
    tap_get_sense,
    tap_wait_for_stop_sense,
    tap_wait_for_play_sense,
    tap_motor_on,
    tap_motor_off,
    tap_start_capture,
    tap_start_write,
    tap_get_ver,
    tap_download_config,
    tap_upload_config,
    tap_break,
    count
};

inline constexpr std::size_t slot_count = static_cast<std::size_t>(Slot::count);

using block_read_t = int (*)(cbm_handle, unsigned char *, unsigned int);
using block_write_t = int (*)(cbm_handle, const unsigned char *, unsigned int);
using dbg_read_t = int (*)(cbm_handle);
using dbg_write_t = int (*)(cbm_handle, unsigned char);

// The entry point type of every slot, in slot order.
using EntryTypes = std::tuple<
    vestrik_plugin_init_t, vestrik_plugin_uninit_t, vestrik_plugin_get_driver_name_t,
    vestrik_plugin_driver_open_t, vestrik_plugin_driver_close_t, vestrik_plugin_lock_t,
    vestrik_plugin_unlock_t, vestrik_plugin_raw_write_t, vestrik_plugin_raw_read_t,
    vestrik_plugin_open_t, vestrik_plugin_close_t, vestrik_plugin_listen_t, vestrik_plugin_talk_t,
    vestrik_plugin_unlisten_t, vestrik_plugin_untalk_t, vestrik_plugin_get_eoi_t,
    vestrik_plugin_clear_eoi_t, vestrik_plugin_reset_t, vestrik_plugin_pp_read_t,
    vestrik_plugin_pp_write_t, vestrik_plugin_iec_poll_t, vestrik_plugin_iec_set_t,
    vestrik_plugin_iec_release_t, vestrik_plugin_iec_setrelease_t, vestrik_plugin_iec_wait_t,
    vestrik_plugin_parallel_burst_read_t, vestrik_plugin_parallel_burst_write_t, block_read_t,
    block_write_t, vestrik_plugin_parallel_burst_read_track_t,
    vestrik_plugin_parallel_burst_write_track_t, block_read_t, dbg_read_t, dbg_write_t,
    vestrik_plugin_srq_burst_read_t, vestrik_plugin_srq_burst_write_t, block_read_t,
    block_write_t, vestrik_plugin_srq_burst_read_track_t, vestrik_plugin_srq_burst_write_track_t,
    vestrik_plugin_tap_status_t, vestrik_plugin_tap_status_t, vestrik_plugin_tap_status_t,
    vestrik_plugin_tap_status_t, vestrik_plugin_tap_status_t, vestrik_plugin_tap_status_t,
    vestrik_plugin_tap_status_t, vestrik_plugin_tap_transfer_t, vestrik_plugin_tap_transfer_t,
    vestrik_plugin_tap_status_t, vestrik_plugin_tap_transfer_t, vestrik_plugin_tap_transfer_t,
    vestrik_plugin_tap_break_t>;
static_assert(std::tuple_size_v<EntryTypes> == slot_count, "one entry type per slot");

template <Slot S>
using EntryType = std::tuple_element_t<static_cast<std::size_t>(S), EntryTypes>;

// Slots store a generic function pointer; each is converted back to its own
// type (EntryType) before it is called.
using EntryPoint = void (*)();

struct PluginInformation {
    void *library;  // loader handle; nullptr while no plugin is bound
    EntryPoint slots[slot_count];
};

// Empty at load time (zero-initialized static storage).
extern PluginInformation Plugin_information;

inline bool bound() noexcept { return Plugin_information.library != nullptr; }

template <Slot S>
inline EntryType<S> entry() noexcept {
    return reinterpret_cast<EntryType<S>>(Plugin_information.slots[static_cast<std::size_t>(S)]);
}

} // namespace vestrik::plugin

/*
 * Ties each Slot to the symbol name a plugin exports for it, in tables grouped by how far a plugin
 * has to supply them. The tables are pure data: read_pointer_group lists them with their group
 * kind, and closing rows mark where each table and the list itself stop. The parallel burst and pp
 * names stand both in the optional table and in a feature table of their own, so a renamed symbol
 * has to change in both places.
 */
#include "plugin/entry_tables.h"

namespace vestrik::plugin {

// Closes each row table, since the group list passes on no row counts; a table without it would be
// read past its end.
constexpr EntryRow end_of_table{Slot::count, nullptr};

// The compiler cannot check a slot against its text: a swapped name would put a function with
// another signature behind the slot. driver_open in driver.cpp relies on these entries once a
// plugin is bound.
const EntryRow plugin_pointer_to_read_mandatory[] = {
    {Slot::get_driver_name, "vestrik_plugin_get_driver_name"},
    {Slot::driver_open, "vestrik_plugin_driver_open"},
    {Slot::driver_close, "vestrik_plugin_driver_close"},
    {Slot::raw_write, "vestrik_plugin_raw_write"},
    {Slot::raw_read, "vestrik_plugin_raw_read"},
    {Slot::open, "vestrik_plugin_open"},
    {Slot::close, "vestrik_plugin_close"},
    {Slot::listen, "vestrik_plugin_listen"},
    {Slot::talk, "vestrik_plugin_talk"},
    {Slot::unlisten, "vestrik_plugin_unlisten"},
    {Slot::untalk, "vestrik_plugin_untalk"},
    {Slot::get_eoi, "vestrik_plugin_get_eoi"},
    {Slot::clear_eoi, "vestrik_plugin_clear_eoi"},
    {Slot::reset, "vestrik_plugin_reset"},
    {Slot::iec_poll, "vestrik_plugin_iec_poll"},
    {Slot::iec_setrelease, "vestrik_plugin_iec_setrelease"},
    {Slot::iec_wait, "vestrik_plugin_iec_wait"},
    end_of_table,
};

// iec_set and iec_release may be absent although the combined iec_setrelease is mandatory. The
// first six rows appear in no other table; the last six come again in the two feature tables that
// follow.
const EntryRow plugin_pointer_to_read_optional[] = {
    {Slot::init, "vestrik_plugin_init"},
    {Slot::uninit, "vestrik_plugin_uninit"},
    {Slot::lock, "vestrik_plugin_lock"},
    {Slot::unlock, "vestrik_plugin_unlock"},
    {Slot::iec_set, "vestrik_plugin_iec_set"},
    {Slot::iec_release, "vestrik_plugin_iec_release"},
    {Slot::parallel_burst_read, "vestrik_plugin_parallel_burst_read"},
    {Slot::parallel_burst_write, "vestrik_plugin_parallel_burst_write"},
    {Slot::parallel_burst_read_track, "vestrik_plugin_parallel_burst_read_track"},
    {Slot::parallel_burst_write_track, "vestrik_plugin_parallel_burst_write_track"},
    {Slot::pp_read, "vestrik_plugin_pp_read"},
    {Slot::pp_write, "vestrik_plugin_pp_write"},
    end_of_table,
};

const EntryRow plugin_pointer_to_read_parallel_burst[] = {
    {Slot::parallel_burst_read, "vestrik_plugin_parallel_burst_read"},
    {Slot::parallel_burst_write, "vestrik_plugin_parallel_burst_write"},
    {Slot::parallel_burst_read_track, "vestrik_plugin_parallel_burst_read_track"},
    {Slot::parallel_burst_write_track, "vestrik_plugin_parallel_burst_write_track"},
    end_of_table,
};

const EntryRow plugin_pointer_to_read_pp_readwrite[] = {
    {Slot::pp_read, "vestrik_plugin_pp_read"},
    {Slot::pp_write, "vestrik_plugin_pp_write"},
    end_of_table,
};

// Unlike the parallel burst entries, these four stand in no other table, so this group alone
// brings them in.
const EntryRow plugin_pointer_to_read_srq_burst[] = {
    {Slot::srq_burst_read, "vestrik_plugin_srq_burst_read"},
    {Slot::srq_burst_write, "vestrik_plugin_srq_burst_write"},
    {Slot::srq_burst_read_track, "vestrik_plugin_srq_burst_read_track"},
    {Slot::srq_burst_write_track, "vestrik_plugin_srq_burst_write_track"},
    end_of_table,
};

const EntryRow plugin_pointer_to_read_tape[] = {
    {Slot::tap_prepare_capture, "vestrik_plugin_tap_prepare_capture"},
    {Slot::tap_prepare_write, "vestrik_plugin_tap_prepare_write"},
    {Slot::tap_get_sense, "vestrik_plugin_tap_get_sense"},
    {Slot::tap_wait_for_stop_sense, "vestrik_plugin_tap_wait_for_stop_sense"},
    {Slot::tap_wait_for_play_sense, "vestrik_plugin_tap_wait_for_play_sense"},
    {Slot::tap_motor_on, "vestrik_plugin_tap_motor_on"},
    {Slot::tap_motor_off, "vestrik_plugin_tap_motor_off"},
    {Slot::tap_start_capture, "vestrik_plugin_tap_start_capture"},
    {Slot::tap_start_write, "vestrik_plugin_tap_start_write"},
    {Slot::tap_get_ver, "vestrik_plugin_tap_get_ver"},
    {Slot::tap_download_config, "vestrik_plugin_tap_download_config"},
    {Slot::tap_upload_config, "vestrik_plugin_tap_upload_config"},
    {Slot::tap_break, "vestrik_plugin_tap_break"},
    end_of_table,
};

// A new table takes effect only through a row here, placed before the null row that ends the list.
// The kind beside each table applies to the table as a whole, so an entry that needs other
// treatment belongs in another table.
const EntryGroup read_pointer_group[] = {
    {plugin_pointer_to_read_mandatory, PLUGIN_GROUP_MANDATORY},
    {plugin_pointer_to_read_optional, PLUGIN_GROUP_OPTIONAL},
    {plugin_pointer_to_read_parallel_burst, PLUGIN_GROUP_FEATURE},
    {plugin_pointer_to_read_pp_readwrite, PLUGIN_GROUP_FEATURE},
    {plugin_pointer_to_read_srq_burst, PLUGIN_GROUP_FEATURE},
    {plugin_pointer_to_read_tape, PLUGIN_GROUP_FEATURE},
    {nullptr, PLUGIN_GROUP_OPTIONAL},
};

} // namespace vestrik::plugin

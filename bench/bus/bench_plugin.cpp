// The least a plugin can do: every required entry point and nothing else, so
// that a benchmark measures the library's share of a call. It is a shared
// library the benchmark also links directly: calling its entry points by
// name is the baseline of exactly the same shape as a call into libvestrik.
#include "vestrik_plugin.h"

namespace {
// Answers every entry point at once with a constant or the length it was given. Opening hands out
// the address of one static object as the handle, no call here reads it back, and so the calls
// share no state.
struct Adapter {
    int unused;
} adapter;
} // namespace

extern "C" {

const char *vestrik_plugin_get_driver_name(const char *) { return "bench"; }
int vestrik_plugin_driver_open(cbm_handle *handle, const char *) {
    *handle = reinterpret_cast<cbm_handle>(&adapter);
    return 0;
}
void vestrik_plugin_driver_close(cbm_handle) {}
int vestrik_plugin_raw_write(cbm_handle, const void *, size_t length) {
    // Reports the whole length as written without reading the buffer; the length must fit in an
    // int.
    return static_cast<int>(length);
}
int vestrik_plugin_raw_read(cbm_handle, void *, size_t length) { return static_cast<int>(length); }
int vestrik_plugin_open(cbm_handle, unsigned char, unsigned char, const void *, size_t) {
    return 0;
}
int vestrik_plugin_close(cbm_handle, unsigned char, unsigned char) { return 0; }
int vestrik_plugin_listen(cbm_handle, unsigned char, unsigned char) { return 0; }
int vestrik_plugin_talk(cbm_handle, unsigned char, unsigned char) { return 0; }
int vestrik_plugin_unlisten(cbm_handle) { return 0; }
int vestrik_plugin_untalk(cbm_handle) { return 0; }
int vestrik_plugin_get_eoi(cbm_handle) { return 1; }
int vestrik_plugin_clear_eoi(cbm_handle) { return 0; }
int vestrik_plugin_reset(cbm_handle) { return 0; }
int vestrik_plugin_iec_poll(cbm_handle) { return 0; }
int vestrik_plugin_iec_setrelease(cbm_handle, int, int) { return 0; }
int vestrik_plugin_iec_wait(cbm_handle, int, int) { return 0; }

// Not an entry point: the floor of a fallback, a library function of the
// pp_read shape that answers what the fallback answers.
VESTRIK_PLUGIN_EXPORT unsigned char bench_floating_lines(cbm_handle) { return 0xFF; }

} // extern "C"

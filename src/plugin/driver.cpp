// The exported driver lifecycle: open, close, the driver name and access to
// the bound plugin's own symbols.
#include "bus/bus_error.h"
#include "plugin/adapter.h"
#include "plugin/driver_error.h"
#include "plugin/host.h"
#include "plugin/loader.h"
#include "plugin/plugin_information.h"
#include "support/strings.h"
#include "vestrik.h"

namespace vestrik::plugin {
namespace {

// The text of the last driver name call; the caller holds on to it until the
// next one.
support::HeapString driver_name_text;

constexpr const char *no_plugin_driver = "NO PLUGIN DRIVER!";

// Splits the adapter text and binds the plugin it names; on success port
// holds the port text for the plugin.
int initialize_for(const char *adapter, support::HeapString &port) noexcept {
    clear_driver_error();
    support::HeapString name;
    if (!split_adapter_in_name_and_port(adapter, name, port)) {
        set_driver_error(VESTRIK_DRIVER_NO_MEMORY, "out of memory for the adapter text");
        return 1;
    }
    return initialize_plugin(name.get());
}

int driver_open(cbm_handle *handle, const char *adapter) noexcept {
    support::HeapString port;
    if (const int failed = initialize_for(adapter, port); failed != 0) {
        return failed;
    }
    // Bound means the required entry points are there, unless the plugin's
    // init released it again by calling back into the library.
    const auto open = entry<Slot::driver_open>();
    const int result = open != nullptr ? open(handle, port.get()) : 1;
    if (result != 0) {
        set_driver_error(VESTRIK_DRIVER_REFUSED, "the driver did not open %s%.200s (its driver open gave %d)",
                         port ? "port " : "its adapter", port ? port.get() : "", result);
    }
    return result;
}

void driver_close(cbm_handle handle) noexcept {
    if (const auto close = entry<Slot::driver_close>(); close != nullptr) {
        close(handle);
    }
    bus::forget_kept_reason(handle);
    uninitialize_plugin();
}

const char *driver_name(const char *adapter) noexcept {
    driver_name_text.reset();
    support::HeapString port;
    const auto get_driver_name =
        initialize_for(adapter, port) == 0 ? entry<Slot::get_driver_name>() : nullptr;
    const char *text = get_driver_name != nullptr ? get_driver_name(port.get()) : no_plugin_driver;
    driver_name_text.reset(support::string_dup(text));
    return driver_name_text.get();
}

void *plugin_function_address(const char *name) noexcept {
    return bound() ? get_address(bound_plugin.library, name) : nullptr;
}

} // namespace
} // namespace vestrik::plugin

extern "C" {

int cbm_driver_open_ex(cbm_handle *handle, const char *adapter) {
    return vestrik::plugin::driver_open(handle, adapter);
}

int cbm_driver_open(cbm_handle *handle, unsigned int port) {
    return vestrik::plugin::driver_open(handle,
                                        vestrik::plugin::numeric_adapter_text(port).data());
}

void cbm_driver_close(cbm_handle handle) { vestrik::plugin::driver_close(handle); }

const char *cbm_get_driver_name_ex(const char *adapter) {
    return vestrik::plugin::driver_name(adapter);
}

const char *cbm_get_driver_name(unsigned int port) {
    return vestrik::plugin::driver_name(vestrik::plugin::numeric_adapter_text(port).data());
}

void *cbm_get_plugin_function_address(const char *name) {
    return vestrik::plugin::plugin_function_address(name);
}

} // extern "C"

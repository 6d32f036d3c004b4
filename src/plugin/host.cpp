#include "plugin/host.h"

#include <cstdio>

#include "configuration/configuration.h"
#include "plugin/activation.h"
#include "plugin/loader.h"
#include "plugin/notice.h"
#include "plugin/plugin_information.h"
#include "support/strings.h"
#include "trace/trace.h"
#include "vestrik.h"

namespace vestrik::plugin {

PluginInformation bound_plugin;

namespace {

support::HeapString lookup(configuration_handle file, const char *section,
                           const char *key) noexcept {
    char *value = nullptr;
    if (configuration::get_data(file, section, key, &value) != 0) {
        return {};
    }
    return support::HeapString{value};
}

// The library location of the plugin to bind, or none when the
// configuration rules it out. The configuration is closed on every path.
support::HeapString find_location(const char *plugin_name) noexcept {
    const support::HeapString filename{configuration::default_filename()};
    if (!filename) {
        return {};
    }
    // A file read only in part (memory ran out) could have lost the line
    // that marks the plugin inactive: it chooses nothing.
    const configuration::Handle file{configuration::open(filename.get())};
    if (!file || file->incomplete) {
        return {};
    }
    support::HeapString default_name;
    if (plugin_name == nullptr) {
        default_name = lookup(file.get(), "plugins", "default");
        plugin_name = default_name.get();
    }
    if (is_active(file.get(), plugin_name) == 0 || plugin_name == nullptr) {
        return {};
    }
    // An empty location would have the loader open the program itself,
    // which is no plugin: it counts as no location.
    support::HeapString location = lookup(file.get(), plugin_name, "location");
    if (location && location.get()[0] == '\0') {
        return {};
    }
    return location;
}

void bind_entry_points(void *library) noexcept {
    for (const EntryRow &row : entry_rows) {
        if (row.name != nullptr) {
            bound_plugin.slots[static_cast<std::size_t>(row.slot)] =
                reinterpret_cast<EntryPoint>(get_address(library, row.name));
        }
    }
}

// The forwarders call required entry points without a test, so a plugin
// that lacks one must not stay bound.
const char *missing_required_entry_point() noexcept {
    for (const EntryRow &row : entry_rows) {
        if (row.need == Need::required &&
            bound_plugin.slots[static_cast<std::size_t>(row.slot)] == nullptr) {
            return row.name;
        }
    }
    return nullptr;
}

} // namespace

int initialize_plugin(const char *plugin_name) noexcept {
    if (bound()) {
        return 0;
    }
    const support::HeapString location = find_location(plugin_name);
    bound_plugin = {};
    if (!location) {
        return 1;
    }
    bound_plugin.library = load(location.get());
    if (!bound()) {
        return 1;
    }
    bind_entry_points(bound_plugin.library);
    if (const char *missing = missing_required_entry_point(); missing != nullptr) {
        std::fprintf(stderr, "%s: missing entry point %s\n", location.get(), missing);
        uninitialize_plugin();
        return 1;
    }
    trace::wrap_when_requested(bound_plugin);
    if (const auto set_notice = entry<Slot::set_notice>(); set_notice != nullptr) {
        set_notice(&forward_notice);
    }
    if (const auto init = entry<Slot::init>(); init != nullptr) {
        if (const int refused = init(); refused != 0) {
            uninitialize_plugin();
            return refused;
        }
    }
    return 0;
}

void uninitialize_plugin() noexcept {
    if (!bound()) {
        return;
    }
    // The table is emptied first: a plugin that calls back into the library
    // from its uninit finds it unbound instead of releasing itself twice,
    // and nothing points into the library once it is gone.
    const auto uninit = entry<Slot::uninit>();
    void *library = bound_plugin.library;
    bound_plugin = {};
    if (uninit != nullptr) {
        (void)uninit();
    }
    (void)unload(library);
    trace::end();
}

} // namespace vestrik::plugin

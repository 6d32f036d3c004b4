#include "plugin/host.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "configuration/configuration.h"
#include "configuration/records.h"
#include "plugin/activation.h"
#include "plugin/driver_error.h"
#include "plugin/loader.h"
#include "plugin/notice.h"
#include "plugin/plugin_information.h"
#include "support/environment.h"
#include "support/strings.h"
#include "trace/trace.h"
#include "vestrik.h"

namespace vestrik::plugin {

PluginInformation bound_plugin;

namespace {

// Where each failure names its file: a path cut to this length is still
// recognisable.
constexpr int shown_path = 300;

// A copy of the value of key in section; none when there is none. *failed
// is set when the copy could not be made.
support::HeapString lookup(configuration_handle file, const char *section, const char *key,
                           bool &failed) noexcept {
    const configuration::Entry *entry = configuration::find(file, section, key);
    if (entry == nullptr) {
        return {};
    }
    support::HeapString copy{configuration::copy_text(entry->value().value_or(std::string_view{}))};
    failed = failed || !copy;
    return copy;
}

// The directory part of path and a "/" ("" for a bare name).
std::string_view directory_of(const char *path) noexcept {
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string_view{} : std::string_view{path, static_cast<std::size_t>(slash - path + 1)};
}

// The library location of the plugin to bind, or none when the
// configuration rules it out (the driver error then says why). A relative
// location is taken from the configuration file's directory. The
// configuration is closed on every path.
support::HeapString find_location(const char *plugin_name) noexcept {
    const support::HeapString filename{configuration::default_filename()};
    if (!filename) {
        set_driver_error(VESTRIK_DRIVER_NO_MEMORY, "out of memory while looking for the configuration");
        return {};
    }
    const char *path = filename.get();
    const char *why = nullptr;
    if (support::raised_privileges() && support::untrusted(path, &why) == EPERM) {
        set_driver_error(VESTRIK_DRIVER_UNTRUSTED,
                         "the configuration %.*s %s: a program running with raised privileges does not use it "
                         "(let only root or you write it and its directories)",
                         shown_path, path, why);
        return {};
    }
    // A file read only in part (memory ran out) could have lost the line
    // that marks the plugin inactive: it chooses nothing.
    const configuration::Handle file{configuration::open(path)};
    if (!file) {
        const int error = errno;
        set_driver_error(error == ENOMEM ? VESTRIK_DRIVER_NO_MEMORY : VESTRIK_DRIVER_NO_CONFIGURATION,
                         "cannot read the configuration %.*s: %s%s", shown_path, path,
                         // Only regular files are read (EINVAL for any other kind).
                         error == EINVAL ? "it is not a regular file (a device, a pipe or a socket)"
                                         : std::strerror(error),
                         error == ENOENT ? " (set VESTRIK_HOME to the directory above its etc/, or create it)" : "");
        return {};
    }
    if (file->incomplete) {
        set_driver_error(file->error == ENOMEM ? VESTRIK_DRIVER_NO_MEMORY : VESTRIK_DRIVER_NO_CONFIGURATION,
                         "read only part of the configuration %.*s: %s", shown_path, path,
                         std::strerror(file->error));
        return {};
    }
    bool failed = false;
    support::HeapString default_name;
    if (plugin_name == nullptr) {
        default_name = lookup(file.get(), "plugins", "default", failed);
        plugin_name = default_name.get();
    }
    const int active = is_active(file.get(), plugin_name);
    support::HeapString location =
        plugin_name != nullptr && active != 0 ? lookup(file.get(), plugin_name, "location", failed) : support::HeapString{};
    if (failed) {
        set_driver_error(VESTRIK_DRIVER_NO_MEMORY, "out of memory while reading the configuration");
        return {};
    }
    if (plugin_name == nullptr) {
        set_driver_error(VESTRIK_DRIVER_NO_PLUGIN,
                         "%.*s names no plugin: [plugins] has no default= (name one there or in the adapter text)",
                         shown_path, path);
        return {};
    }
    if (active == 0) {
        set_driver_error(VESTRIK_DRIVER_INACTIVE,
                         "plugin '%.64s' is switched off in %.*s (Active= on line %d); set Active=1 to use it",
                         plugin_name, shown_path, path, configuration::line_of(file.get(), plugin_name, "Active"));
        return {};
    }
    // An empty location would have the loader open the program itself,
    // which is no plugin: it counts as no location.
    if (!location || location.get()[0] == '\0') {
        if (configuration::find_section(file.get(), plugin_name) == nullptr) {
            set_driver_error(VESTRIK_DRIVER_NO_LOCATION, "%.*s has no section [%.64s] for the plugin", shown_path,
                             path, plugin_name);
        } else {
            set_driver_error(VESTRIK_DRIVER_NO_LOCATION, "%.*s has no location= in [%.64s]", shown_path, path,
                             plugin_name);
        }
        return {};
    }
    if (location.get()[0] == '/') {
        return location;
    }
    const std::string_view directory = directory_of(path);
    support::HeapString resolved{support::string_alloc(static_cast<std::uint32_t>(
        directory.size() + std::strlen(location.get())))};
    if (!resolved) {
        set_driver_error(VESTRIK_DRIVER_NO_MEMORY, "out of memory while reading the configuration");
        return {};
    }
    std::memcpy(resolved.get(), directory.data(), directory.size());
    std::strcpy(resolved.get() + directory.size(), location.get());
    return resolved;
}

// Only a regular file goes to the loader (a FIFO would make it wait, a
// device is no library), and with raised privileges only one nobody else
// may change. false with the driver error set otherwise.
bool loadable(const char *location) noexcept {
    // A file that is not there is the loader's to report, as it always is.
    struct stat info {};
    if (::stat(location, &info) != 0) {
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        set_driver_error(VESTRIK_DRIVER_NOT_LOADED, "the plugin library %.*s is no regular file", shown_path,
                         location);
        return false;
    }
    const char *why = nullptr;
    if (support::raised_privileges() && support::untrusted(location, &why) == EPERM) {
        set_driver_error(VESTRIK_DRIVER_UNTRUSTED,
                         "the plugin library %.*s %s: a program running with raised privileges does not load it",
                         shown_path, location, why);
        return false;
    }
    return true;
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
    clear_driver_error();
    const support::HeapString location = find_location(plugin_name);
    bound_plugin = {};
    if (!location || !loadable(location.get())) {
        return 1;
    }
    bound_plugin.library = load(location.get());
    if (!bound()) {
        set_driver_error(VESTRIK_DRIVER_NOT_LOADED, "cannot load the plugin library %.*s: %s", shown_path,
                         location.get(), last_load_error());
        return 1;
    }
    bind_entry_points(bound_plugin.library);
    if (const char *missing = missing_required_entry_point(); missing != nullptr) {
        set_driver_error(VESTRIK_DRIVER_MISSING_ENTRY_POINT,
                         "the plugin library %.*s lacks the entry point %s, which every plugin must have", shown_path,
                         location.get(), missing);
        uninitialize_plugin();
        return 1;
    }
    trace::wrap_when_requested(bound_plugin);
    if (const auto set_notice = entry<Slot::set_notice>(); set_notice != nullptr) {
        set_notice(&forward_notice);
    }
    if (const auto init = entry<Slot::init>(); init != nullptr) {
        if (const int refused = init(); refused != 0) {
            set_driver_error(VESTRIK_DRIVER_REFUSED, "the plugin %.*s refused to start (its init gave %d)",
                             shown_path, location.get(), refused);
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

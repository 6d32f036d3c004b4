#include "drive_session.h"

#include "failure.h"
#include "interrupt.h"
#include "notices.h"
#include "owned.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace vestrik::tool {
namespace {

// nullopt means the lookup failed, "" that the key has no value; the "Active" test in
// driver_problem needs the difference. The result is a copy, independent of the library's string.
std::optional<std::string> lookup(configuration_handle configuration, const std::string &section, const char *key) {
    char *value = nullptr;
    if (vestrik_configuration_get_data(configuration, section.c_str(), key, &value) != 0)
        return std::nullopt;
    LibraryString owned(value);
    return std::string(value ? value : "");
}

// stat needs no read permission on the file itself, so a file that exists but cannot be opened is
// still found. That lets driver_problem tell "no permission" from "it does not exist".
bool file_exists(const std::string &path) {
    struct stat information {};
    return ::stat(path.c_str(), &information) == 0;
}

// Not there at all (rather than there but out of reach).
bool missing(const std::string &path) {
    struct stat information {};
    return ::stat(path.c_str(), &information) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

DriverSetup read_driver_setup(const std::string &adapter) {
    DriverSetup setup;
    LibraryString path(configuration_get_default_filename());
    if (path)
        setup.configuration_file = path.get();
    // The plugin is the text before the first colon: "vdrive:x" gives vdrive, "vdrive" alone is
    // taken whole, and ":x" or "" leaves it empty for the default.
    const auto colon = adapter.find(':');
    setup.plugin = adapter.substr(0, colon);
    // Must be noted before the default fills plugin in, or both cases would look alike.
    setup.plugin_named_by_adapter = !setup.plugin.empty();

    Configuration configuration(vestrik_configuration_open(setup.configuration_file.c_str()));
    setup.configuration_readable = configuration != nullptr;
    // The fields filled so far are still returned, as the message needs the file's path.
    if (!configuration)
        return setup;
    if (setup.plugin.empty())
        setup.plugin = lookup(configuration.get(), "plugins", "default").value_or("");
    if (!setup.plugin.empty()) {
        setup.location = lookup(configuration.get(), setup.plugin, "location").value_or("");
        setup.active = lookup(configuration.get(), setup.plugin, "Active");
    }
    return setup;
}

std::string driver_problem(const std::string &adapter, int result, bool reason_shown) {
    // The library's own reason first: what follows asks it again.
    char reason[512] = {};
    const int code = vestrik_driver_error(reason, sizeof reason);
    const DriverSetup setup = read_driver_setup(adapter);
    std::string what;
    // What the configuration alone cannot show: a file not trusted under
    // raised privileges, a library that is no loadable plugin.
    if ((code == VESTRIK_DRIVER_UNTRUSTED || code == VESTRIK_DRIVER_MISSING_ENTRY_POINT ||
         code == VESTRIK_DRIVER_NO_MEMORY ||
         (code == VESTRIK_DRIVER_NOT_LOADED && !setup.location.empty() && file_exists(setup.location)) ||
         // A configuration that is there but cannot be read (a FIFO, a device, no permission).
         (code == VESTRIK_DRIVER_NO_CONFIGURATION && !missing(setup.configuration_file))) &&
        *reason != '\0')
        what = reason;
    else if (!setup.configuration_readable)
        what = format("the configuration file %s cannot be read (%s)", setup.configuration_file.c_str(),
                      file_exists(setup.configuration_file) ? "no permission" : "it does not exist");
    else if (setup.plugin.empty())
        what = format("%s names no plugin: section [plugins] has no key \"default\"", setup.configuration_file.c_str());
    else if (setup.location.empty())
        what = format("%s does not say where plugin \"%s\" is: section [%s] has no key \"location\"",
                      setup.configuration_file.c_str(), setup.plugin.c_str(), setup.plugin.c_str());
    else if (setup.active && (setup.active->empty() || std::strtoul(setup.active->c_str(), nullptr, 10) == 0) &&
             setup.active->find_first_not_of("0123456789") == std::string::npos)
        what = format("plugin \"%s\" is switched off in %s (Active=%s)", setup.plugin.c_str(),
                      setup.configuration_file.c_str(), setup.active->c_str());
    else if (!file_exists(setup.location))
        what = format("the plugin library %s named in %s does not exist", setup.location.c_str(),
                      setup.configuration_file.c_str());
    else {
        // The plugin's driver name is where it says what it did not like.
        const char *name = cbm_get_driver_name_ex(adapter.empty() ? nullptr : adapter.c_str());
        what = format("plugin \"%s\" (%s) refused to start with result %d; check its settings in section "
                      "[%s] of %s%s%s",
                      setup.plugin.c_str(), setup.location.c_str(), result, setup.plugin.c_str(),
                      setup.configuration_file.c_str(), adapter.empty() ? "" : " and the adapter text ",
                      adapter.empty() ? "" : ("\"" + adapter + "\"").c_str());
        if (reason_shown)
            what += " (the driver line says why)";
        else if (name != nullptr && *name != '\0') {
            std::string said = name;
            if (said.back() == '.')
                said.pop_back(); // the sentence's own full stop follows
            what += format(".\n  the plugin says: %s", said.c_str());
        }
    }

    return format("cannot open the driver: %s.\n"
                  "  configuration file read: %s\n"
                  "  VESTRIK_HOME=<dir> makes the library read <dir>/etc/vestrik.conf instead.\n"
                  "  The file must name the plugin and its library, for example:\n"
                  "      [plugins]\n"
                  "      default=vdrive\n"
                  "      [vdrive]\n"
                  "      location=/path/to/libvestrik-vdrive.so\n"
                  "  `vestrik driver` shows what the library finds.",
                  what.c_str(), setup.configuration_file.c_str());
}

DriveSession::DriveSession(const GlobalOptions &options, Purpose purpose) {
    // --verbose is the library's trace on standard error, unless the
    // environment already sends the trace to a file.
    const char *trace = ::secure_getenv("VESTRIK_TRACE");
    if (options.verbose && (trace == nullptr || *trace == '\0' || std::strcmp(trace, "0") == 0))
        ::setenv("VESTRIK_TRACE", "1", 1);
    const char *adapter = options.adapter.empty() ? nullptr : options.adapter.c_str();
    // The plugin is bound by asking its name; its own hook then reaches it.
    void (*line_test)(int) = nullptr;
    if (purpose == Purpose::line_test && cbm_get_driver_name_ex(adapter) != nullptr)
        line_test = reinterpret_cast<void (*)(int)>(cbm_get_plugin_function_address("vestrik_iec_line_test"));
    if (line_test)
        line_test(1);
    const int result = cbm_driver_open_ex(&handle_, adapter);
    if (line_test)
        line_test(0);
    if (result != 0) {
        // A driver that gave up a wait at Ctrl-C: the interruption, not a
        // driver that cannot be opened.
        check_interrupt("opening the driver");
        fail(exit_no_driver, driver_problem(options.adapter, result));
    }
    bus_.emplace(handle_);
    mark_work_started();
    // Other programs on the same adapter wait until this command is done.
    bus_->lock();
}

DriveSession::~DriveSession() {
    // The lock is given back while the handle is still open; after the close there would be no
    // driver to send it through.
    bus_->unlock();
    cbm_driver_close(handle_);
}

} // namespace vestrik::tool

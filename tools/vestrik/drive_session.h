// An open driver for the length of one command: opened from the adapter
// text, and on every way out (success, failure, Ctrl-C) the driver closed
// again. The library's operations close their channels themselves.
#pragma once

#include "bus.h"
#include "tool.h"

#include <vestrik.h>

#include <optional>
#include <string>

namespace vestrik::tool {

class DriveSession {
  public:
    // What the driver is opened for: the drive, or a line test, which asks
    // a driver that checks its lines at open (the iec plugin's GPIO lines)
    // to take them as they are, so that a miswired interface can be
    // examined wire by wire.
    enum class Purpose { drive, line_test };
    explicit DriveSession(const GlobalOptions &options, Purpose purpose = Purpose::drive);
    ~DriveSession();
    DriveSession(const DriveSession &) = delete;
    DriveSession &operator=(const DriveSession &) = delete;

    Bus &bus() { return *bus_; }

  private:
    cbm_handle handle_ = nullptr;
    std::optional<Bus> bus_;
};

// The explanation of a driver that cannot be used: which configuration file
// was read, what is wrong in it, that VESTRIK_HOME selects another, and what
// the file must hold. result is the library's failure code. The plugin's own
// reason (its driver name) is part of it unless the caller has shown it.
std::string driver_problem(const std::string &adapter, int result, bool reason_shown = false);

// What the configuration says about the plugin the adapter text selects.
struct DriverSetup {
    std::string configuration_file;
    bool configuration_readable = false;
    std::string plugin; // "" when neither the adapter nor "default" names one
    bool plugin_named_by_adapter = false;
    std::string location; // "" when missing
    std::optional<std::string> active;
};
DriverSetup read_driver_setup(const std::string &adapter);

} // namespace vestrik::tool

// The drive's settings: section "vdrive" of the configuration file, and the
// port text that may name the image instead.
#pragma once

#include <optional>
#include <string>

#include "dos/drive.h"
#include "faults.h"
#include "kit/settings.h"

namespace vestrik::vdrive {

struct Settings {
    dos::DriveSettings drive;
    Faults faults;
};

// Builds the settings from the section's keys and the port text (a path to
// the image, or a port number, which the drive ignores). nullopt, with the
// reason, when a value makes no sense.
std::optional<Settings> parse_settings(const kit::Lookup &keys, const char *port, std::string *reason);

// The same, reading section [vdrive] of the default configuration file.
std::optional<Settings> load_settings(const char *port, std::string *reason);

} // namespace vestrik::vdrive

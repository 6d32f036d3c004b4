// The drive's settings: section "vdrive" of the configuration file, and the
// port text that may name the image instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "faults.h"
#include "kit/settings.h"

namespace vestrik::vdrive {

struct Settings {
    dos::DriveSettings drive;
    Faults faults;
    // Keys of the section the drive does not know, as notices name them.
    std::vector<std::string> warnings;
};

// The keys of section [vdrive]: the drive's, "faults", and the library's
// own ("location", "Active").
std::span<const kit::KnownKey> known_keys();

// Builds the settings from the section's keys and the port text (a path to
// the image, or a port number, which the drive ignores). nullopt, with the
// reason, when a value makes no sense, or when an unknown key looks like a
// protecting one ("read-only" for "readonly"): ignoring it could write
// where the user meant to protect.
std::optional<Settings> parse_settings(const kit::Section &section, const char *port, std::string *reason);

// The same, reading section [vdrive] of the default configuration file.
std::optional<Settings> load_settings(const char *port, std::string *reason);

} // namespace vestrik::vdrive

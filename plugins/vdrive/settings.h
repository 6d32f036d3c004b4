// The drive's settings: section "vdrive" of the configuration file, and the
// port text that may name the image instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "faults.h"
#include "memory_map.h"

namespace vestrik::vdrive {

struct Settings {
    std::string image;
    int device = 8;
    const Model *model = nullptr;
    // Whether the configuration names the model; without it the image decides.
    bool model_chosen = false;
    bool read_only = false;
    bool cable = false;
    Faults faults;
};

// A value as the configuration file holds it, nullopt when the key is absent.
using Lookup = std::optional<std::string> (*)(void *context, const char *key);

// Builds the settings from the keys that lookup finds and the port text
// (a path to the image, or a port number, which the drive ignores).
// nullopt, with the reason, when a value makes no sense.
std::optional<Settings> parse_settings(Lookup lookup, void *context, const char *port, std::string *reason);

// Whether a port text names the image: any text but none, an empty one or a
// port number (clients that open the driver by number pass digits).
bool port_names_image(const char *port);

// The same, reading the default configuration file through the library.
std::optional<Settings> load_settings(const char *port, std::string *reason);

// "1", "yes", "true", "on" and their opposites; nullopt for anything else.
std::optional<bool> parse_flag(std::string_view text);

} // namespace vestrik::vdrive

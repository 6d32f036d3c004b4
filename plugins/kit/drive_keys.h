// The keys of a drive that answers at the DOS level, read alike by every
// front end on the shared DOS: image, device, model, readonly and cable.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "kit/settings.h"

namespace vestrik::kit {

inline constexpr std::array<KnownKey, 5> drive_keys{{
    {"image"}, {"device"}, {"model"}, {"readonly", true}, {"cable"},
}};

// nullopt, with the reason (which key, why), when a value makes no sense.
// Without a model key the image decides which model the drive is.
std::optional<dos::DriveSettings> read_drive_settings(const Lookup &keys, std::string *reason);

// Whether a port text names the image: any text but none, an empty one or a
// port number (clients that open the driver by number pass digits).
bool port_names_image(const char *port);
// The image the port text names, if it names one, replaces the configured one.
void take_port_text(dos::DriveSettings *settings, const char *port);

} // namespace vestrik::kit

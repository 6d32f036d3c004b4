// The drive families the tool knows by identification, the disks each
// takes, and the names of the image kinds on the command line.
#pragma once

#include <vestrik.h>

#include "media/geometry.h"

#include <optional>
#include <string>

namespace vestrik::tool {

// The disk family of a drive type; nullptr for a type the tool does not know.
const geometry::Family *family_of(cbm_device_type type);

// "d64|d71|d81|d80|d82" for --format; nullopt for anything else.
std::optional<geometry::Kind> parse_kind(const std::string &text);

// "D71 (1571)" for messages.
std::string kind_text(const geometry::Geometry &geometry);
// "D64 or D71": the kinds a family takes.
std::string kinds_taken(const geometry::Family &family);
// "D71"
std::string upper_name(geometry::Kind kind);

} // namespace vestrik::tool

// Whether the configuration allows a plugin to be used.
#pragma once

#include "vestrik.h"

namespace vestrik::plugin {

// 1 when the plugin's section has no "Active" key (or plugin is nullptr) or
// its value is not a plain decimal number; otherwise the number, capped at
// INT_MAX so that a huge value cannot wrap to 0.
int is_active(configuration_handle configuration, const char *plugin) noexcept;

} // namespace vestrik::plugin

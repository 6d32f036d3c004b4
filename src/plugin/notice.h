// Notices from the bound plugin to the client's handler: the handler the
// client set, and the one forwarder every plugin is handed.
#pragma once

#include "vestrik_plugin.h"

namespace vestrik::plugin {

// The forwarder handed to plugins: calls the client's handler (text NULL
// becomes ""); 0 when none is set.
int forward_notice(int kind, const char *text) noexcept;

} // namespace vestrik::plugin

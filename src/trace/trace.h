// The bus trace: with VESTRIK_TRACE set when a plugin is bound, every call
// that reaches the plugin is written as one line (to standard error for
// "1", else appended to the file it names).
//
// The trace costs nothing while it is off because it is not on the
// forwarding path at all: when it is on, the bound slots are filled with
// traced entry points that call the plugin's own, so the forwarders stay
// exactly as they are.
#pragma once

#include "plugin/plugin_information.h"

namespace vestrik::trace {

// Opens the sink that VESTRIK_TRACE names and, when there is one, puts a
// traced entry point into every filled slot of information.
void wrap_when_requested(plugin::PluginInformation &information) noexcept;

// Writes a notice the plugin sent and the handler's answer, when the trace
// is on.
void notice(int kind, const char *text, int answer) noexcept;

// Closes the sink after the plugin was released.
void end() noexcept;

} // namespace vestrik::trace

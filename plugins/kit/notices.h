// The notices a plugin gives the user through the library (warnings, and
// waits for something outside it): the forwarder the library hands over with
// vestrik_plugin_set_notice, kept for the plugin's whole life.
#pragma once

#include <string>

#include "vestrik_plugin.h"

namespace vestrik::kit {

void set_notice_forwarder(vestrik_plugin_notice_t forwarder);

// The handler's answer (nonzero: give the wait up), 0 without a forwarder.
// Never throws.
int notice(int kind, const std::string &text) noexcept;

} // namespace vestrik::kit

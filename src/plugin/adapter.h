// Adapter texts: "plugin", "plugin:port", ":port", or none.
#pragma once

#include <array>

#include "support/strings.h"

namespace vestrik::plugin {

// Splits adapter at its first colon into a plugin name (empty: none) and a
// port text (empty: none), each a heap string. false when memory ran out;
// name and port are then both empty, so that no wrong plugin is chosen.
bool split_adapter_in_name_and_port(const char *adapter, support::HeapString &name,
                                    support::HeapString &port) noexcept;

// ":N" for port N from 0 to 9, ":0" for any other number.
std::array<char, 3> numeric_adapter_text(unsigned int port) noexcept;

} // namespace vestrik::plugin

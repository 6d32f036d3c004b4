// The clock, sleep and tuning calls the GPIO backend uses: the system's own,
// or a stand-in's (host_hook.h) when one is loaded in place of libgpiod.
#pragma once

#include "lines/gpio/host_hook.h"
#include "lines/lines.h"

namespace vestrik::iec::gpio {

// The table in force for this process: the stand-in's when it defines
// vestrik_gpio_host(), else the system's.
const vestrik_gpio_host &host();

// The system's table, whatever is loaded.
const vestrik_gpio_host &system_host();

inline Nanoseconds host_now() { return host().now(); }

} // namespace vestrik::iec::gpio

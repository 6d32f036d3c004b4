// Section [iec] of the configuration: lines= picks the line backend (the
// table in backends.cpp), trace= a VCD file; the backend reads the rest.
#pragma once

#include <memory>
#include <string>

#include "backends.h"
#include "engine.h"
#include "lines.h"
#include "trace.h"

namespace vestrik::iec {

// One opened bus: the trace outlives the lines, the lines the engine.
struct OpenedBus {
    std::unique_ptr<VcdTrace> trace;
    std::unique_ptr<Lines> lines;
    std::unique_ptr<Engine> engine;
};

// What the bus is opened for: to work on it, or only to describe it for
// the driver name (the trace file is then checked, not written over).
enum class Use { drive, describe };

// Opens what the keys ask for; nullptr with the reason (which key, why).
std::unique_ptr<OpenedBus> open_bus(const KeyLookup &keys, std::string *reason, Use use = Use::drive);

// The same from section [iec] of the default configuration file.
std::unique_ptr<OpenedBus> open_configured_bus(std::string *reason, Use use = Use::drive);

} // namespace vestrik::iec

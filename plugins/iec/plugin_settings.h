// Section [iec] of the configuration: lines= picks the line backend (the
// table in backends.cpp), trace= a VCD file; the backend reads the rest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/settings.h"
#include "lines/backends.h"
#include "host/engine.h"
#include "host/session.h"
#include "lines/lines.h"
#include "sim/trace.h"

namespace vestrik::iec {

// One opened bus: the trace outlives the lines, the lines the engine, the
// engine the session over it.
struct OpenedBus {
    std::unique_ptr<VcdTrace> trace;
    std::unique_ptr<Lines> lines;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Session> session;
};

// What the bus is opened for: to work on it, or only to describe it for
// the driver name (the trace file is then checked, not written over).
enum class Use { drive, describe };

// Opens what the keys ask for; nullptr with the reason (which key, why).
// port is the plugin's part of the adapter text (may be null): a port number
// is ignored, any other text names the first drive's image, over image= (as
// the virtual drive takes it: `-a iec:disk.d64`).
std::unique_ptr<OpenedBus> open_bus(const KeyLookup &keys, std::string *reason, Use use = Use::drive,
                                    const char *port = nullptr);

// What the driver name says of the bus: the lines, and why JiffyDOS is not
// asked for where it is not.
std::string describe(const OpenedBus &bus);

// The same from section [iec] of the default configuration file. Keys it
// does not know go to *warnings (when given), one text each ("FILE:LINE:
// unknown key 'x' in [iec]; did you mean 'y'?"); one that looks like a key
// that protects a disk (readonly) refuses the open instead.
std::unique_ptr<OpenedBus> open_configured_bus(std::string *reason, Use use = Use::drive, const char *port = nullptr,
                                               std::vector<std::string> *warnings = nullptr);

// The texts for the keys of the section that [iec] does not know; *refusal
// gets a reason when one of them looks like a protecting key, or its name
// says it protects (write-protect8): that key is not among the texts, as
// the refusal names it.
std::vector<std::string> unknown_keys(const kit::Section &keys, std::string *refusal);

} // namespace vestrik::iec

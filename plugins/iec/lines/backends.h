// The line backends the [iec] section's lines= key chooses from. A new
// backend adds one row to the table in backends.cpp and a function that
// opens it from its own keys.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lines/lines.h"

namespace vestrik::iec {

// A key of the [iec] section as the configuration holds it; nullopt when
// the key is absent.
using KeyLookup = std::function<std::optional<std::string>(const char *key)>;

// Opens the backend from its keys. trace (may be null) is to see every wire
// change the backend knows of, for as long as the lines live. image (may be
// null) is the disk image the adapter text names (`-a iec:disk.d64`), over
// the first drive's image key; a backend without images refuses it. On a
// bad or unusable setting: nullptr, and *reason names the key and says why.
using OpenLines = std::unique_ptr<Lines> (*)(const KeyLookup &keys, WireObserver *trace, std::string *reason,
                                             const char *image);

struct LineBackend {
    const char *name;    // the value of lines=
    const char *summary; // a few words for messages
    OpenLines open;
};

std::span<const LineBackend> line_backends();
// nullptr for a name no backend has.
const LineBackend *find_line_backend(std::string_view name);
// "sim, gpio": the names, for messages.
std::string line_backend_names();

// The simulated bus (sim/backend.cpp).
std::unique_ptr<Lines> open_sim_lines(const KeyLookup &keys, WireObserver *trace, std::string *reason,
                                      const char *image = nullptr);

} // namespace vestrik::iec

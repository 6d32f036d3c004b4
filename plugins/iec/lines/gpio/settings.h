// The keys of `lines=gpio` in the [iec] section: which GPIO chip, which of
// its lines carries each bus wire, how the interface between them inverts,
// and whether to tune the host for timing.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lines/lines.h"

namespace vestrik::iec::gpio {

// The wires in the order the settings, the messages and the guide list them.
enum class Wire { atn, clk, data, reset, srq };
inline constexpr std::size_t wire_count = 5;

// What a wire is called in the settings ("atn", "clk", ...) and its bit in
// a line mask.
std::string_view wire_key(Wire wire);
std::string_view wire_label(Wire wire); // "ATN", "CLK", ...
unsigned wire_mask(Wire wire);

struct WireSettings {
    bool present = false;             // srq may be left out
    unsigned out = 0;                 // offset the host drives
    std::optional<unsigned> in;       // separate input offset; none: `out` is read back
    bool invert_out = false;          // the driver pulls the wire when the GPIO is high
    bool invert_in = false;           // the input reads high when the wire is pulled
};

struct Settings {
    std::string chip;                 // name (gpiochip0), path (/dev/gpiochip0) or number
    std::array<WireSettings, wire_count> wires;
    bool realtime = false;
    std::optional<int> cpu;           // realtime: the CPU to pin to (default: the current one)
    std::string consumer = "vestrik-iec";

    const WireSettings &wire(Wire which) const { return wires[static_cast<std::size_t>(which)]; }
};

// A value as the configuration holds it; nullopt when the key is absent.
using Lookup = std::function<std::optional<std::string>(std::string_view key)>;

// Reads and checks every key of lines=gpio. nullopt with the reason (which
// names the key and what to put there) when a value cannot work. What only
// the chip can tell (does it exist, has it that many lines, is a line in
// use) is checked when the lines are requested.
std::optional<Settings> parse_settings(const Lookup &lookup, std::string *reason);

// Every key parse_settings reads, for a dispatcher that reports unknown keys.
const std::vector<std::string> &setting_keys();

} // namespace vestrik::iec::gpio

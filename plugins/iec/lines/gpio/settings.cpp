/*
 * Turns the configuration's text keys into a checked Settings value. A table with one row per wire
 * supplies the key names, the bus names and the rules, and parse_settings() walks it, reading each
 * wire's lines and inversions through Reader. Parsing stops at the first fault, with a reason that
 * names the key. Whether the chip has such a line, or the host such a CPU, is left to the code
 * that opens them.
 */
#include "lines/gpio/settings.h"

#include <charconv>
#include <map>

#include "kit/settings.h" // the flag words every section of the configuration shares

namespace vestrik::iec::gpio {

namespace {

struct WireRow {
    Wire wire;
    const char *key;
    const char *label; // as the bus names the wire
    unsigned mask;
    bool required;
    // The engine must read this wire to follow the protocol; ATN, RESET and
    // SRQ are driven by the host alone, so a write-only interface may leave
    // them unread.
    bool must_read;
};

// The rows must stand in the order of the Wire values, because row() uses the enum value as the
// index.
constexpr WireRow wire_rows[wire_count] = {
    {Wire::atn, "atn", "ATN", line_atn, true, false},
    {Wire::clk, "clk", "CLK", line_clock, true, true},
    {Wire::data, "data", "DATA", line_data, true, true},
    {Wire::reset, "reset", "RESET", line_reset, true, false},
    {Wire::srq, "srq", "SRQ", line_srq, false, false},
};

const WireRow &row(Wire wire) { return wire_rows[static_cast<std::size_t>(wire)]; }

// The whole text must be a plain decimal number of at most 65535: "17" gives 17, while "", "17a",
// " 17", "-1" and "65536" give nothing. It serves for CPU numbers as well as line offsets.
std::optional<unsigned> parse_offset(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
        return std::nullopt;
    return value;
}

std::string quoted(std::string_view key, std::string_view value) {
    return std::string(key) + " \"" + std::string(value) + "\"";
}

// Looks keys up and reports faults. flag() and offset() return true to go on, also when the key is
// absent, and false once the reason is filled in. It holds a reference to the lookup, so it must
// not outlive it.
class Reader {
public:
    Reader(const Lookup &lookup, std::string *reason) : lookup_(lookup), reason_(reason) {}

    // Returns false so that callers can report and leave in one statement.
    bool fail(std::string message) {
        *reason_ = std::move(message);
        return false;
    }

    // An absent key leaves *value as it was.
    bool flag(const std::string &key, bool *value) {
        const auto text = lookup_(key);
        if (!text)
            return true;
        const auto parsed = kit::parse_flag(*text);
        if (!parsed)
            return fail(quoted(key, *text) + " is neither yes nor no");
        *value = *parsed;
        return true;
    }

    // An absent key leaves *value alone, so an empty optional that comes back with true means that
    // the key was not given.
    bool offset(const std::string &key, std::optional<unsigned> *value) {
        const auto text = lookup_(key);
        if (!text)
            return true;
        *value = parse_offset(*text);
        if (!*value)
            return fail(quoted(key, *text) + " is not a line offset of the chip (a number: 0, 1, 2, ...)");
        return true;
    }

    std::optional<std::string> text(const std::string &key) { return lookup_(key); }

private:
    const Lookup &lookup_;
    std::string *reason_;
};

} // namespace

std::string_view wire_key(Wire wire) { return row(wire).key; }
std::string_view wire_label(Wire wire) { return row(wire).label; }
unsigned wire_mask(Wire wire) { return row(wire).mask; }

// Six general keys and four for each of the five wires, 26 in all, built on the first call. A key
// that parse_settings() learns to read has to be added here as well.
const std::vector<std::string> &setting_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all{"chip", "invert_out", "invert_in", "realtime", "cpu", "consumer"};
        for (const WireRow &wire : wire_rows)
            for (const char *suffix : {"", "_in", "_invert_out", "_invert_in"})
                all.push_back(std::string(wire.key) + suffix);
        return all;
    }();
    return keys;
}

std::optional<Settings> parse_settings(const Lookup &lookup, std::string *reason) {
    Reader read(lookup, reason);
    Settings settings;

    const auto chip = read.text("chip");
    if (!chip || chip->empty()) {
        *reason = "chip is required with lines=gpio: the GPIO chip's name (gpiochip0), path (/dev/gpiochip0) "
                  "or number; gpiodetect lists them";
        return std::nullopt;
    }
    settings.chip = *chip;

    // Defaults for all wires; a wire's own _invert_out or _invert_in key overrides them below.
    bool invert_out = false;
    bool invert_in = false;
    if (!read.flag("invert_out", &invert_out) || !read.flag("invert_in", &invert_in))
        return std::nullopt;

    // Which key claimed each offset, so that a line given twice is named
    // with both of its keys.
    std::map<unsigned, std::string> claimed;
    // Inputs and outputs share one map, so clk=17 with data_in=17 is caught as well as two outputs
    // on 17. emplace() leaves an existing entry alone, so the message can name the key that came
    // first.
    auto claim = [&](unsigned offset, const std::string &key) {
        const auto [at, fresh] = claimed.emplace(offset, key);
        if (fresh)
            return true;
        return read.fail(key + "=" + std::to_string(offset) + " is the same line as " + at->second + "=" +
                         std::to_string(offset) + ": every wire needs lines of its own");
    };

    for (const WireRow &row : wire_rows) {
        const std::string key = row.key;
        WireSettings &wire = settings.wires[static_cast<std::size_t>(row.wire)];
        std::optional<unsigned> out;
        if (!read.offset(key, &out) || !read.offset(key + "_in", &wire.in))
            return std::nullopt;
        // Only an optional wire may lack its output line, and then present stays false. An input
        // without an output is refused even there.
        if (!out) {
            if (row.required) {
                *reason = key + " is required with lines=gpio: the chip's line offset wired to " + row.label +
                          " (for example " + key + "=17)";
                return std::nullopt;
            }
            if (wire.in) {
                *reason = key + "_in is set but " + key + " is not: give the output line too";
                return std::nullopt;
            }
            continue;
        }
        wire.present = true;
        wire.out = *out;
        // invert_in= speaks of input stages: a wire read through its own
        // line has none, unless its own key says so (which is refused below).
        wire.invert_out = invert_out;
        // With invert_in=yes, a wire that has an _in line starts out inverted and one without does
        // not, so the general key never triggers the refusal further down.
        wire.invert_in = wire.in && invert_in;
        // flag() changes the value only if the key is present: with invert_out=yes and
        // clk_invert_out=no, CLK alone ends up non-inverted.
        if (!read.flag(key + "_invert_out", &wire.invert_out) || !read.flag(key + "_invert_in", &wire.invert_in))
            return std::nullopt;
        // The output is claimed before the input, so clk=17 with clk_in=17 is refused in the name
        // of clk_in.
        if (!claim(wire.out, key) || (wire.in && !claim(*wire.in, key + "_in")))
            return std::nullopt;
        // ATN, RESET and SRQ pass with an inverting driver and no input; Port then takes their
        // state from what the host last wrote.
        if (!wire.in) {
            // One GPIO both drives and reads the wire: only an open-drain
            // line on a non-inverting level shifter can do that.
            if (wire.invert_out && row.must_read) {
                *reason = key + "_invert_out is yes but " + key + "_in is not set: an inverting driver cannot read " +
                          "the wire back through the same GPIO; give the input line as " + key + "_in";
                return std::nullopt;
            }
            if (wire.invert_in) {
                *reason = key + "_invert_in is yes but " + key + "_in is not set: the input is read through " + key +
                          " itself, which reads the wire as it is";
                return std::nullopt;
            }
        }
    }

    if (!read.flag("realtime", &settings.realtime))
        return std::nullopt;
    // Only the form of the number is checked here. Realtime compares it with the host's CPU count
    // and merely warns if there is no such CPU.
    if (const auto cpu = read.text("cpu")) {
        const auto number = parse_offset(*cpu);
        if (!number) {
            *reason = quoted("cpu", *cpu) + " is not a CPU number (0, 1, 2, ...)";
            return std::nullopt;
        }
        // Refused rather than ignored, since without realtime= the number would have no effect.
        if (!settings.realtime) {
            *reason = "cpu is set but realtime is not: pinning to a CPU comes with realtime=yes";
            return std::nullopt;
        }
        settings.cpu = static_cast<int>(*number);
    }
    // An absent key keeps the default name from Settings, while a key that is present but empty is
    // an error.
    if (const auto consumer = read.text("consumer")) {
        if (consumer->empty() || consumer->size() > 31) {
            *reason = quoted("consumer", *consumer) + " must be 1 to 31 characters (the name the chip shows for the lines)";
            return std::nullopt;
        }
        settings.consumer = *consumer;
    }
    return settings;
}

} // namespace vestrik::iec::gpio

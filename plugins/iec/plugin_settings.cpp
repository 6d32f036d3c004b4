#include "plugin_settings.h"

#include <cctype>
#include <deque>
#include <set>

#include "kit/drive_keys.h"
#include "kit/settings.h"
#include "lines/backends.h"
#include "sim/backend.h"
#include "vestrik.h"

#ifdef VESTRIK_IEC_GPIO
#include "lines/gpio/settings.h"
#endif

namespace vestrik::iec {

namespace {

constexpr const char *section = "iec";

// The keys of [iec] besides the GPIO lines' own: the library's, the bus's,
// and those of the simulated bus's devices, which a device's number may
// follow (image9=). readonly keeps a disk or card from being written.
struct IecKey {
    const char *name;
    bool per_device = false;
    bool protects = false;
};
constexpr IecKey iec_keys[] = {
    {"location"}, {"Active"}, {"lines"}, {"trace"}, {"jiffydos"}, {"devices"}, {"device"}, {"host-stalls"},
    {"peer-library"}, {"image", true}, {"model", true}, {"readonly", true, true}, {"cable", true},
    {"faults", true}, {"kind", true}, {"firmware", true}, {"card", true}, {"reset-wired", true},
    {"firmware-log", true}, {"startup", true}, {"jiffydos-rom", true},
};

// key without the device number that may end it ("image9" -> "image").
std::string without_number(const std::string &key) {
    std::size_t end = key.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(key[end - 1])))
        --end;
    return key.substr(0, end);
}

} // namespace

std::vector<std::string> unknown_keys(const kit::Section &keys, std::string *refusal) {
    // Every key [iec] knows. A key a device's number may follow is known
    // with each number the section uses, so that a misspelt one keeps its
    // number in the suggestion (read-only9 -> readonly9).
    std::deque<std::string> names; // the views below point into it
    std::vector<kit::KnownKey> known;
    const auto know = [&](std::string name, bool protects) {
        names.push_back(std::move(name));
        known.push_back({names.back(), protects});
    };
    for (const IecKey &key : iec_keys)
        know(key.name, key.protects);
#ifdef VESTRIK_IEC_GPIO
    for (const std::string &key : gpio::setting_keys())
        know(key, false);
#endif
    std::set<std::string> numbers;
    for (const std::string &key : keys.keys())
        if (const std::string base = without_number(key); base.size() < key.size())
            numbers.insert(key.substr(base.size()));
    for (const std::string &number : numbers)
        for (const IecKey &key : iec_keys)
            if (key.per_device)
                know(key.name + number, key.protects);
    std::vector<std::string> warnings;
    for (kit::UnknownKey &unknown : kit::unknown_keys(keys, known)) {
        // A key meant to protect refuses the open; the refusal says it, once.
        if (unknown.protects) {
            if (refusal->empty())
                *refusal = unknown.text + " The bus is not opened, so that nothing is written that the key may have "
                                          "been meant to protect.";
            continue;
        }
        warnings.push_back(std::move(unknown.text));
    }
    return warnings;
}

namespace {

// A DOS command sent as a user would have sent it before; the drive's
// answer must not be an error.
bool run_startup(Engine &engine, const sim::SimBackend::Startup &startup, std::string *reason) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(startup.command.data());
    bool sent = engine.listen(startup.device, 15) == 0;
    sent = sent && engine.write(bytes, startup.command.size()) == static_cast<int>(startup.command.size());
    sent = engine.unlisten() == 0 && sent;
    std::string status;
    if (sent && engine.talk(startup.device, 15) == 0) {
        uint8_t buffer[64];
        const int got = engine.read(buffer, sizeof buffer);
        engine.untalk();
        if (got > 0)
            status.assign(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(got));
    }
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n'))
        status.pop_back();
    if (!sent || status.size() < 2) {
        *reason = startup.key + " \"" + startup.command + "\": device " + std::to_string(startup.device) +
                  " did not take the command (" + describe(engine.last_error()) + ")";
        return false;
    }
    if (status[0] >= '2') {
        *reason = startup.key + " \"" + startup.command + "\": device " + std::to_string(startup.device) +
                  " answered " + status;
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<OpenedBus> open_bus(const KeyLookup &keys, std::string *reason, Use use, const char *port) {
    const std::string name = keys("lines").value_or("sim");
    const LineBackend *backend = find_line_backend(name);
    if (!backend) {
        *reason = "lines \"" + name + "\" is not a line backend (known: " + line_backend_names() + ")";
        return nullptr;
    }
    JiffyMode jiffy = JiffyMode::automatic;
    if (auto text = keys("jiffydos")) {
        if (*text == "off")
            jiffy = JiffyMode::off;
        else if (*text != "auto") {
            *reason = "jiffydos \"" + *text + "\" is neither auto nor off";
            return nullptr;
        }
    }
    auto bus = std::make_unique<OpenedBus>();
    if (auto path = keys("trace"); path && !path->empty()) {
        // The JiffyDOS marks only where the host may use JiffyDOS: a trace
        // of the standard protocol alone stays as it always was.
        if (use == Use::describe ? !VcdTrace::writable(*path, reason)
                                 : !(bus->trace = VcdTrace::create(*path, reason, jiffy != JiffyMode::off)))
            return nullptr;
    }
    bus->lines = backend->open(keys, bus->trace.get(), reason, kit::port_names_image(port) ? port : nullptr);
    if (!bus->lines)
        return nullptr;
    bus->engine = std::make_unique<Engine>(*bus->lines, jiffy);
    bus->engine->observe(bus->trace.get());
    bus->session = std::make_unique<Session>(*bus->engine);
    if (auto *simulated = dynamic_cast<sim::SimBackend *>(bus->lines.get()))
        for (const auto &startup : simulated->startup())
            if (!run_startup(*bus->engine, startup, reason))
                return nullptr;
    return bus;
}

std::string describe(const OpenedBus &bus) {
    std::string text = bus.lines->describe();
    if (bus.engine->jiffy_mode() == JiffyMode::off)
        text += "; jiffydos=off";
    else if (!bus.lines->keeps_timed_windows())
        text += "; no JiffyDOS: these lines cannot keep its timing (it needs realtime=yes with every step "
                "permitted and cpu= on a CPU isolated with isolcpus=)";
    return text;
}

std::unique_ptr<OpenedBus> open_configured_bus(std::string *reason, Use use, const char *port,
                                               std::vector<std::string> *warnings) {
    const kit::Section keys = kit::Section::configured(section);
    std::string refusal;
    std::vector<std::string> unknown = unknown_keys(keys, &refusal);
    if (warnings)
        *warnings = std::move(unknown);
    if (!refusal.empty()) {
        *reason = refusal;
        return nullptr;
    }
    return open_bus(keys.lookup(), reason, use, port);
}

} // namespace vestrik::iec

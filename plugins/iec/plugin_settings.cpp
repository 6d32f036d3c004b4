#include "plugin_settings.h"

#include "kit/drive_keys.h"
#include "lines/backends.h"
#include "sim/backend.h"
#include "vestrik.h"

namespace vestrik::iec {

namespace {

constexpr const char *section = "iec";

struct ConfigurationCloser {
    void operator()(configuration_handle handle) const { vestrik_configuration_close(handle); }
};
struct TextFree {
    void operator()(char *text) const { cbmlibmisc_strfree(text); }
};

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

std::unique_ptr<OpenedBus> open_configured_bus(std::string *reason, Use use, const char *port) {
    std::unique_ptr<char, TextFree> file(configuration_get_default_filename());
    std::unique_ptr<std::remove_pointer_t<configuration_handle>, ConfigurationCloser> configuration(
        file ? vestrik_configuration_open(file.get()) : nullptr);
    const KeyLookup keys = [&](const char *key) -> std::optional<std::string> {
        char *value = nullptr;
        if (!configuration || vestrik_configuration_get_data(configuration.get(), section, key, &value) != 0)
            return std::nullopt;
        std::unique_ptr<char, TextFree> owned(value);
        return std::string(value ? value : "");
    };
    return open_bus(keys, reason, use, port);
}

} // namespace vestrik::iec

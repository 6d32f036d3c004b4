#include "settings.h"

#include "kit/drive_keys.h"

namespace vestrik::vdrive {

std::optional<Settings> parse_settings(const kit::Lookup &keys, const char *port, std::string *reason) {
    Settings settings;
    auto drive = kit::read_drive_settings(keys, reason);
    if (!drive)
        return std::nullopt;
    settings.drive = std::move(*drive);
    if (auto faults = keys("faults")) {
        auto parsed = Faults::parse(*faults, reason);
        if (!parsed)
            return std::nullopt;
        settings.faults = *parsed;
    }
    kit::take_port_text(&settings.drive, port);
    return settings;
}

std::optional<Settings> load_settings(const char *port, std::string *reason) {
    const kit::Section section = kit::Section::configured("vdrive");
    return parse_settings(section.lookup(), port, reason);
}

} // namespace vestrik::vdrive

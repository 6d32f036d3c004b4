/*
 * Builds the drive's settings in steps that each can refuse: unknown keys first, then the drive's
 * own values, then the fault list, and last the port text. A refusal returns nullopt, so no
 * half-built settings get out. The reason pointer must not be null, since it is written through
 * unchecked.
 */
#include "settings.h"

#include <array>

#include "kit/drive_keys.h"

namespace vestrik::vdrive {

namespace {

constexpr std::array<kit::KnownKey, kit::drive_keys.size() + 3> keys = [] {
    std::array<kit::KnownKey, kit::drive_keys.size() + 3> all{};
    std::size_t i = 0;
    for (const kit::KnownKey &key : kit::drive_keys)
        all[i++] = key;
    // The + 3 in the array size must match these additions: one more would not compile, one fewer
    // would leave an empty key.
    all[i++] = {"faults"};
    all[i++] = {"location"};
    all[i++] = {"Active"};
    return all;
}();

} // namespace

std::span<const kit::KnownKey> known_keys() { return keys; }

std::optional<Settings> parse_settings(const kit::Section &section, const char *port, std::string *reason) {
    Settings settings;
    for (kit::UnknownKey &unknown : kit::unknown_keys(section, keys)) {
        if (unknown.protects) {
            *reason = unknown.text + " The drive is not opened, so that it writes nothing the key may have been "
                                     "meant to protect.";
            return std::nullopt;
        }
        settings.warnings.push_back(std::move(unknown.text));
    }
    auto drive = kit::read_drive_settings(section.lookup(), reason);
    if (!drive)
        return std::nullopt;
    settings.drive = std::move(*drive);
    if (auto faults = section("faults")) {
        auto parsed = Faults::parse(*faults, reason);
        if (!parsed)
            return std::nullopt;
        settings.faults = *parsed;
    }
    // Must follow the move into settings.drive, which would overwrite what the port text set.
    kit::take_port_text(&settings.drive, port);
    return settings;
}

std::optional<Settings> load_settings(const char *port, std::string *reason) {
    return parse_settings(kit::Section::configured("vdrive"), port, reason);
}

} // namespace vestrik::vdrive

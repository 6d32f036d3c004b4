#include "settings.h"

#include <cctype>
#include <charconv>
#include <memory>

#include "text.h"
#include "vestrik.h"

namespace vestrik::vdrive {

namespace {

constexpr const char *section = "vdrive";

struct ConfigurationCloser {
    void operator()(configuration_handle handle) const { vestrik_configuration_close(handle); }
};
using Configuration = std::unique_ptr<std::remove_pointer_t<configuration_handle>, ConfigurationCloser>;

struct StringFree {
    void operator()(char *text) const { cbmlibmisc_strfree(text); }
};
using LibraryString = std::unique_ptr<char, StringFree>;

std::optional<std::string> from_configuration(void *context, const char *key) {
    char *value = nullptr;
    if (vestrik_configuration_get_data(static_cast<configuration_handle>(context), section, key, &value) != 0)
        return std::nullopt;
    LibraryString owned(value);
    return std::string(value ? value : "");
}

std::optional<std::string> nothing(void *, const char *) { return std::nullopt; }

} // namespace

std::optional<bool> parse_flag(std::string_view text) {
    for (const char *yes : {"1", "yes", "true", "on"})
        if (equal_folded(text, yes))
            return true;
    for (const char *no : {"0", "no", "false", "off", ""})
        if (equal_folded(text, no))
            return false;
    return std::nullopt;
}

bool port_names_image(const char *port) {
    if (!port || !*port)
        return false;
    for (const char *c = port; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return true;
    return false;
}

std::optional<Settings> parse_settings(Lookup lookup, void *context, const char *port, std::string *reason) {
    Settings settings;
    settings.model = &default_model();
    if (auto image = lookup(context, "image"))
        settings.image = *image;
    if (auto device = lookup(context, "device")) {
        int number = 0;
        const auto [end, error] = std::from_chars(device->data(), device->data() + device->size(), number);
        if (error != std::errc() || end != device->data() + device->size() || number < 4 || number > 30) {
            *reason = "device \"" + *device + "\" in key device is not a drive number from 4 to 30";
            return std::nullopt;
        }
        settings.device = number;
    }
    if (auto model = lookup(context, "model")) {
        settings.model = find_model(*model);
        if (!settings.model) {
            *reason = "unknown model \"" + *model + "\" in key model; the models are " + model_choices();
            return std::nullopt;
        }
        settings.model_chosen = true;
    }
    struct FlagKey {
        const char *key;
        bool Settings::*field;
    };
    for (const FlagKey &flag : {FlagKey{"readonly", &Settings::read_only}, FlagKey{"cable", &Settings::cable}})
        if (auto text = lookup(context, flag.key)) {
            const auto value = parse_flag(*text);
            if (!value) {
                *reason = std::string(flag.key) + " \"" + *text +
                          "\" is neither yes nor no (1/0, yes/no, true/false, on/off)";
                return std::nullopt;
            }
            settings.*flag.field = *value;
        }
    if (auto faults = lookup(context, "faults")) {
        auto parsed = Faults::parse(*faults, reason);
        if (!parsed)
            return std::nullopt;
        settings.faults = *parsed;
    }
    if (port_names_image(port))
        settings.image = port;
    return settings;
}

std::optional<Settings> load_settings(const char *port, std::string *reason) {
    LibraryString file(configuration_get_default_filename());
    Configuration configuration(file ? vestrik_configuration_open(file.get()) : nullptr);
    if (!configuration)
        return parse_settings(&nothing, nullptr, port, reason);
    return parse_settings(&from_configuration, configuration.get(), port, reason);
}

} // namespace vestrik::vdrive

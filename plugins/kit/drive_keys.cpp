/*
 * Turns the lookup of a drive section into dos::DriveSettings, key by key, and stops at the first
 * value it refuses. A port text can then replace the image, so take_port_text belongs after
 * read_drive_settings, which starts from fresh settings.
 */
#include "kit/drive_keys.h"

#include <algorithm>
#include <cctype>

namespace vestrik::kit {

std::optional<dos::DriveSettings> read_drive_settings(const Lookup &keys, std::string *reason) {
    dos::DriveSettings settings;
    if (auto image = keys("image"))
        settings.image = *image;
    if (auto device = keys("device")) {
        // decimal takes digits only: "8" and "08" pass, "+8" and " 8" do not. The range is checked
        // on the 64-bit value, before the cast to int could cut anything off.
        const auto number = decimal(*device);
        if (!number || *number < 4 || *number > 30) {
            *reason = "device \"" + *device + "\" in key device is not a drive number from 4 to 30";
            return std::nullopt;
        }
        settings.device = static_cast<int>(*number);
    }
    // An empty model= is no model: the image decides.
    if (auto model = keys("model"); model && !trimmed(*model).empty()) {
        settings.model = dos::find_model(*model);
        if (!settings.model) {
            *reason = "unknown model \"" + *model + "\" in key model; the models are " + dos::model_choices();
            return std::nullopt;
        }
    }
    if (!read_flag(keys, "readonly", &settings.read_only, reason) || !read_flag(keys, "cable", &settings.cable, reason))
        return std::nullopt;
    return settings;
}

bool port_names_image(const char *port) {
    if (!port || !*port)
        return false;
    const std::string_view text(port);
    // "8" is a port number, "8.d64" an image.
    return !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

void take_port_text(dos::DriveSettings *settings, const char *port) {
    if (port_names_image(port))
        settings->image = port;
}

} // namespace vestrik::kit

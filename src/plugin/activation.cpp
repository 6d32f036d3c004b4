#include "plugin/activation.h"

#include <climits>

#include "configuration/configuration.h"

namespace vestrik::plugin {

int is_active(configuration_handle file, const char *plugin) noexcept {
    // The value is read where it stands: a copy could fail for want of
    // memory, and a failed copy must not read as a missing key (active).
    const configuration::Entry *entry = configuration::find(file, plugin, "Active");
    if (entry == nullptr) {
        return 1;
    }
    const std::string_view value = entry->value().value_or(std::string_view{});
    const char *cursor = value.data() != nullptr ? value.data() : "";
    const char *const end = cursor + value.size();
    unsigned long number = 0;
    for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor) {
        const auto digit = static_cast<unsigned long>(*cursor - '0');
        number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
    }
    if (cursor != end) {
        return 1;
    }
    return static_cast<int>(number);
}

} // namespace vestrik::plugin

extern "C" {

int plugin_is_active(configuration_handle configuration, const char *plugin) {
    return vestrik::plugin::is_active(configuration, plugin);
}

int plugin_set_active(void) { return 0; }

int plugin_set_inactive(void) { return 0; }

} // extern "C"

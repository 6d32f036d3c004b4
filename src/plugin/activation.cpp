#include "plugin/activation.h"

#include <climits>

#include "configuration/configuration.h"

namespace vestrik::plugin {

int is_active(configuration_handle file, const char *plugin) noexcept {
    // The value is read where it stands: a copy could fail for want of
    // memory, and a failed copy must not read as a missing key (active).
    configuration::configuration_entry *before = nullptr;
    configuration::configuration_section *section = nullptr;
    const configuration::configuration_entry *entry =
        configuration::vestrik_configuration_find_data_ex(file, plugin, "Active", 0, &before,
                                                          &section);
    if (entry == nullptr) {
        return 1;
    }
    const char *cursor = entry->Value != nullptr ? entry->Value : "";
    unsigned long number = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        const auto digit = static_cast<unsigned long>(*cursor - '0');
        number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
    }
    if (*cursor != '\0') {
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

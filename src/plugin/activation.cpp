#include "plugin/activation.h"

#include <climits>

#include "configuration/configuration.h"
#include "support/strings.h"

namespace vestrik::plugin {

int is_active(configuration_handle file, const char *plugin) noexcept {
    char *value = nullptr;
    if (plugin == nullptr ||
        configuration::get_data(file, plugin, "Active", &value) != 0) {
        return 1;
    }
    const support::HeapString owned{value};
    unsigned long number = 0;
    const char *cursor = value;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        const unsigned long digit = static_cast<unsigned long>(*cursor - '0');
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

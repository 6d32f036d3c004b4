#include "configuration/records.h"
#include "support/strings.h"

namespace vestrik::configuration {

int get_data(configuration_handle handle, const char *section, const char *key,
             char **value) noexcept {
    const Entry *entry = find(handle, section, key);
    if (value == nullptr || entry == nullptr) {
        return 1;
    }
    char *copy = copy_text(entry->value().value_or(std::string_view{}));
    if (copy == nullptr) {
        return 1;
    }
    *value = copy;
    return 0;
}

int line_of(configuration_handle handle, const char *section, const char *key) noexcept {
    const Section *found = find_section(handle, section);
    if (found == nullptr) {
        return 0;
    }
    if (key == nullptr) {
        return static_cast<int>(found->line);
    }
    const Entry *entry = find_entry(const_cast<Section *>(found), key);
    return entry != nullptr ? static_cast<int>(entry->line) : 0;
}

} // namespace vestrik::configuration

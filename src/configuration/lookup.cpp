#include <cstring>

#include "configuration/records.h"
#include "support/strings.h"

namespace vestrik::configuration {

configuration_section *vestrik_configuration_find_section(configuration_handle handle,
                                                          const char *name, int create) noexcept {
    if (handle == nullptr || name == nullptr) {
        return nullptr;
    }
    configuration_section *last = nullptr;
    for (configuration_section *section = handle->FirstSection; section != nullptr;
         section = section->Next) {
        if (section->SectionName != nullptr && std::strcmp(section->SectionName, name) == 0) {
            return section;
        }
        last = section;
    }
    return create != 0 ? link_section(handle, last, std::string_view{name}, "") : nullptr;
}

configuration_entry *vestrik_configuration_find_data_ex(configuration_handle handle,
                                                        const char *section, const char *key,
                                                        int create, configuration_entry **LastEntry,
                                                        configuration_section **LastSection) noexcept {
    if (LastEntry == nullptr) {
        fatal_assertion("LastEntry != NULL");
    }
    if (LastSection == nullptr) {
        fatal_assertion("LastSection != NULL");
    }
    *LastEntry = nullptr;
    *LastSection = nullptr;
    if (section == nullptr || key == nullptr) {
        return nullptr;
    }
    configuration_section *found = vestrik_configuration_find_section(handle, section, create);
    if (found == nullptr) {
        return nullptr;
    }
    *LastSection = found;
    for (configuration_entry *entry = found->Entries; entry != nullptr; entry = entry->Next) {
        if (std::strcmp(entry->Key, key) == 0) {
            return entry;
        }
        *LastEntry = entry;
    }
    return create != 0 ? link_entry(found, *LastEntry, key, std::nullopt, "") : nullptr;
}

int get_data(configuration_handle handle, const char *section, const char *key,
             char **value) noexcept {
    configuration_entry *before = nullptr;
    configuration_section *owner = nullptr;
    configuration_entry *entry =
        vestrik_configuration_find_data_ex(handle, section, key, 0, &before, &owner);
    if (value == nullptr || entry == nullptr) {
        return 1;
    }
    char *copy = support::string_dup(entry->Value != nullptr ? entry->Value : "");
    if (copy == nullptr) {
        return 1;
    }
    *value = copy;
    return 0;
}

int line_of(configuration_handle handle, const char *section, const char *key) noexcept {
    if (key == nullptr) {
        const configuration_section *found = vestrik_configuration_find_section(handle, section, 0);
        return found != nullptr ? found->LineNumber : 0;
    }
    configuration_entry *before = nullptr;
    configuration_section *owner = nullptr;
    const configuration_entry *entry =
        vestrik_configuration_find_data_ex(handle, section, key, 0, &before, &owner);
    return entry != nullptr ? entry->LineNumber : 0;
}

} // namespace vestrik::configuration

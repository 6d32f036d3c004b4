// The records of a handle as one line of text, so that a test can state the
// whole structure it expects: sections as [name](comment), the leading one
// as <lead>(comment), entries as {key|value|comment} with ~ for no value.
#pragma once

#include <string>

#include "configuration/configuration.h"

namespace vestrik::testing {

inline std::string render(const vestrik_configuration *handle) {
    std::string out;
    for (auto *section = handle->first_section; section != nullptr; section = section->next) {
        out += section->name != nullptr ? "[" + std::string(section->name) + "]" : std::string("<lead>");
        out += "(" + std::string(section->comment) + ")";
        for (auto *entry = section->first; entry != nullptr; entry = entry->next) {
            const auto value = entry->value();
            out += "{" + std::string(entry->key) + "|" + (value ? std::string(*value) : std::string("~")) + "|" +
                   std::string(entry->comment()) + "}";
        }
    }
    return out;
}

} // namespace vestrik::testing

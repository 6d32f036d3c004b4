// The records of a handle as one line of text, so that a test can state the
// whole structure it expects: sections as [name](comment), the leading one
// as <lead>(comment), entries as {key|value|comment} with ~ for no value.
#pragma once

#include <string>

#include "configuration/configuration.h"

namespace vestrik::testing {

inline std::string render(const vestrik_configuration *handle) {
    std::string out;
    for (auto *section = handle->FirstSection; section != nullptr; section = section->Next) {
        out += section->SectionName != nullptr ? "[" + std::string(section->SectionName) + "]"
                                               : std::string("<lead>");
        out += "(" + std::string(section->SectionComment) + ")";
        for (auto *entry = section->Entries; entry != nullptr; entry = entry->Next) {
            out += "{" + std::string(entry->Key) + "|" +
                   (entry->Value != nullptr ? std::string(entry->Value) : std::string("~")) + "|" +
                   entry->EntryComment + "}";
        }
    }
    return out;
}

} // namespace vestrik::testing

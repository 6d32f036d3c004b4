/*
 * Splits adapter texts and builds the ":N" form, which the splitter reads back as no name and port
 * N.
 */
#include "plugin/adapter.h"

#include <cstring>

namespace vestrik::plugin {

bool split_adapter_in_name_and_port(const char *adapter, support::HeapString &name,
                                    support::HeapString &port) noexcept {
    // Cleared first, so a null adapter or a missing part leaves no string from an earlier call.
    name.reset();
    port.reset();
    if (adapter == nullptr) {
        return true;
    }
    const char *colon = std::strchr(adapter, ':');
    // "abc:1:2" gives the name "abc" and the port "1:2"; ":3" gives length 0 and no name.
    const std::size_t name_length = colon != nullptr ? static_cast<std::size_t>(colon - adapter)
                                                     : std::strlen(adapter);
    if (name_length > 0) {
        name.reset(support::string_ndup(adapter, name_length));
        if (!name) {
            return false;
        }
    }
    if (colon != nullptr && colon[1] != '\0') {
        port.reset(support::string_dup(colon + 1));
        if (!port) {
            name.reset();
            return false;
        }
    }
    return true;
}

std::array<char, 3> numeric_adapter_text(unsigned int port) noexcept {
    std::array<char, 3> text{':', '0', '\0'};
    if (port <= 9) {
        text[1] = static_cast<char>('0' + port);
    }
    return text;
}

} // namespace vestrik::plugin

/*
 * Builds a JSON object as text: the public adders turn a value into JSON and pass it to field(),
 * which appends it to the string str() wraps in braces.
 */
#include "json.h"

#include "failure.h"

namespace vestrik::tool {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (byte < 0x20 || byte > 0x7e)
            out += format("\\u%04x", byte);
        else
            out += c;
    }
    return out + "\"";
}

JsonObject &JsonObject::field(const char *key, const std::string &json) {
    // Only the first field goes without a separator.
    fields_ += (fields_.empty() ? "" : ", ") + json_string(key) + ": " + json;
    return *this;
}

JsonObject &JsonObject::text(const char *key, std::string_view value) { return field(key, json_string(value)); }

JsonObject &JsonObject::text(const char *key, const std::optional<std::string> &value) {
    return field(key, value ? json_string(*value) : "null");
}

JsonObject &JsonObject::number(const char *key, long value) { return field(key, std::to_string(value)); }

JsonObject &JsonObject::flag(const char *key, bool value) { return field(key, value ? "true" : "false"); }

JsonObject &JsonObject::raw(const char *key, const std::string &json) { return field(key, json); }

} // namespace vestrik::tool

/*
 * Builds one JSON object as text: each typed adder turns its value into JSON and hands it to
 * field(), which appends it to a single string that str() wraps in braces.
 */
#include "json.h"

#include "failure.h"
#include "utf8.h"

namespace vestrik::tool {

// ASCII out: UTF-8 characters as their escapes (two for one beyond the
// first plane), a byte that is no UTF-8 as the character of its value.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = decode_utf8(text, at);
        at += character.length;
        const char32_t code = character.code;
        if (code == '"' || code == '\\')
            out += std::string("\\") + static_cast<char>(code);
        else if (code >= 0x20 && code <= 0x7e)
            out += static_cast<char>(code);
        else if (code < 0x10000)
            out += format("\\u%04x", static_cast<unsigned>(code));
        else
            out += format("\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + ((code - 0x10000) >> 10)),
                          static_cast<unsigned>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    return out + "\"";
}

JsonObject &JsonObject::field(const char *key, const std::string &json) {
    // The value goes in unchanged, so it must be complete JSON already. Keys are not compared:
    // adding one twice writes it twice.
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

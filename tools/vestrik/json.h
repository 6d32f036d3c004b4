// JSON for the --json outputs: one object per line of fields in the order
// they are added, so that the output reads the same in every run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vestrik::tool {

// text as a JSON string; bytes below 0x20 and above 0x7e are escaped, so
// that any byte a disk holds comes out as valid JSON.
std::string json_string(std::string_view text);

class JsonObject {
  public:
    JsonObject &text(const char *key, std::string_view value);
    JsonObject &text(const char *key, const std::optional<std::string> &value); // null when nullopt
    JsonObject &number(const char *key, long value);
    JsonObject &flag(const char *key, bool value);
    JsonObject &raw(const char *key, const std::string &json); // value already JSON
    std::string str() const { return "{" + fields_ + "}"; }

  private:
    JsonObject &field(const char *key, const std::string &json);
    std::string fields_;
};

} // namespace vestrik::tool

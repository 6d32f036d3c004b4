// A strict reader of the JSON the tool prints, so that the tests check the
// output parses as JSON and look its fields up by name instead of by text.
#pragma once

#include "utf8.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vestrik::tool::testing {

// One JSON value of the sort kind tells. The fields of the other kinds keep their defaults, so
// reading string from a number gives an empty string and no error. Arrays keep the order of the
// text, while objects are sorted by key.
struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    // The member key of an object; throws when it is not there.
    const Json &operator[](const std::string &key) const {
        const auto found = object.find(key);
        if (kind != Kind::object || found == object.end())
            throw std::runtime_error("no member \"" + key + "\"");
        // The reference points into this value, so the parsed Json must outlive it.
        return found->second;
    }
    bool has(const std::string &key) const { return kind == Kind::object && object.count(key) != 0; }
};

// Recursive descent over one text. value() picks the kind by the first character and calls itself
// for members and elements, and at_ is the cursor all helpers share and move past what they
// accept.
class JsonReader {
  public:
    // The one value text holds (white space around it allowed); throws
    // std::runtime_error naming the offset of the first fault.
    static Json parse(const std::string &text) {
        JsonReader reader(text);
        Json value = reader.value();
        reader.blank();
        // With "1 2" the value ends at offset 1, the blank is skipped and the 2 left over is a
        // fault at offset 2.
        if (reader.at_ != text.size())
            reader.fault("text after the value");
        return value;
    }

  private:
    explicit JsonReader(const std::string &text) : text_(text) {}

    [[noreturn]] void fault(const char *what) const {
        throw std::runtime_error(std::string(what) + " at offset " + std::to_string(at_));
    }
    void blank() {
        // isspace() is undefined for negative values, which bytes from 0x80 up are where char is
        // signed.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Blanks are skipped even when c does not follow, so at_ may move on a false result.
    bool take(char c) {
        blank();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c))
            fault((std::string("expected '") + c + "'").c_str());
    }
    bool word(const char *literal) {
        const std::string w = literal;
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    long hex4() {
        const std::string digits = text_.substr(at_, 4);
        // Checked before strtol, which would also take a sign, leading blanks or fewer digits.
        if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            fault("bad \\u escape");
        at_ += 4;
        return std::strtol(digits.c_str(), nullptr, 16);
    }
    std::string string_value() {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c < 0x20)
                fault("control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size())
                fault("cut escape");
            const char e = text_[at_++];
            // The two strings run in parallel: 'n' at index 5 of simple becomes the newline at
            // index 5 of meant.
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (const auto i = simple.find(e); i != std::string::npos) {
                out += meant[i];
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                long code = hex4();
                // A character beyond the first plane comes as two escapes.
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (at_ + 6 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                        fault("lone surrogate");
                    at_ += 2;
                    const long low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fault("lone surrogate");
                    // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                out += encode_utf8(static_cast<char32_t>(code));
            } else {
                fault("bad escape");
            }
        }
        // The loop also stops at the end of the text, so an unclosed string faults here.
        expect('"');
        return out;
    }
    Json value() {
        blank();
        Json v;
        if (at_ >= text_.size())
            fault("missing value");
        const char c = text_[at_];
        if (c == '{') {
            v.kind = Json::Kind::object;
            ++at_;
            // Empty objects are settled here, since the loop demands a member each time round;
            // that also makes a comma before the brace a fault.
            if (take('}'))
                return v;
            do {
                blank();
                const std::string key = string_value();
                expect(':');
                // The map would otherwise quietly keep just one of the two.
                if (v.object.count(key))
                    fault("member twice");
                v.object[key] = value();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            v.kind = Json::Kind::array;
            ++at_;
            if (take(']'))
                return v;
            do
                v.array.push_back(value());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Json::Kind::string;
            v.string = string_value();
        } else if (word("true") || word("false")) {
            v.kind = Json::Kind::boolean;
            // word() has already moved at_ past the literal, so its last two letters decide: "ue"
            // for true, "se" for false.
            v.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
        } else if (word("null")) {
            v.kind = Json::Kind::null;
        } else {
            char *end = nullptr;
            v.number = std::strtod(text_.c_str() + at_, &end);
            // strtod leaves end at the start when it converts nothing, as for the ']' in "[1,]".
            if (end == text_.c_str() + at_)
                fault("not a value");
            v.kind = Json::Kind::number;
            at_ = static_cast<size_t>(end - text_.c_str());
        }
        return v;
    }

    // Not a copy: the text must live as long as the reader, which parse() keeps within one call.
    const std::string &text_;
    size_t at_ = 0;
};

} // namespace vestrik::tool::testing

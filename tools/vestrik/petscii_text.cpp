/*
 * Converts names between the UTF-8 typed at the shell and the PETSCII bytes of the drive. Both
 * directions go through the same steps: the range both codes share, then the two letter ranges,
 * then the table of signs. They differ at the end: typed_to_petscii() refuses what is left with a
 * usage failure, while shown_text() puts a '?' and goes on. The terminal's character set matters
 * for showing only, not for what a typed name means.
 */
#include "petscii_text.h"

#include "failure.h"
#include "utf8.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace vestrik::tool {
namespace {

constexpr unsigned char shifted_space = 0xA0;

// The characters outside the shared ASCII range that stand for a PETSCII
// byte, with the ASCII stand-in shown where the terminal has no UTF-8.
struct Sign {
    char32_t typed;
    unsigned char petscii;
    const char *ascii;
};
// Searched by typed on the way in and by petscii on the way out, so neither column may hold a
// value twice: the loops would take the last match.
constexpr Sign signs[] = {
    {U'[', 0x5B, "["}, {U'\u00A3', 0x5C, "\\"}, {U']', 0x5D, "]"}, {U'\u2191', 0x5E, "^"}, {U'\u2190', 0x5F, "_"},
    {U'\u00A0', shifted_space, " "},
};

// The ASCII characters that look like one of the signs, for the advice
// after refusing them.
struct Lookalike {
    char32_t typed;
    const char *advice;
};
constexpr Lookalike lookalikes[] = {
    {U'\\', "for the pound sign type \u00A3 (U+00A3), which dir shows as \\ without UTF-8"},
    {U'^', "for the up arrow type \u2191 (U+2191), which dir shows as ^ without UTF-8"},
    {U'_', "for the left arrow type \u2190 (U+2190), which dir shows as _ without UTF-8"},
    {U'{', "PETSCII has no braces; [ and ] are typed as they are"},
    {U'}', "PETSCII has no braces; [ and ] are typed as they are"},
};

// Stops at '@' (0x40) because the letters part ways after it: 0x41 is 'A' in ASCII but the
// lower-case 'a' here.
bool shared(char32_t code) { return code >= 0x20 && code <= 0x40; }

// The typed text in a message: control characters and bytes that are no
// UTF-8 written out, so that a TAB or an escape cannot move the terminal.
std::string echoed(std::string_view typed) {
    // A zero byte is written out as \x00 too, so the c_str() of the result is not cut short in the
    // message.
    std::string text;
    for (std::size_t at = 0; at < typed.size();) {
        const Utf8Character character = decode_utf8(typed, at);
        if (character.code == '\t')
            text += "\\t";
        else if (!character.valid || character.code < 0x20 || character.code == 0x7F)
            text += format("\\x%02x", static_cast<unsigned char>(typed[at]));
        else
            text += typed.substr(at, character.length);
        at += character.length;
    }
    return text;
}

// For an invalid byte, code holds the byte's value, not a character, so it must be told apart
// before the other cases.
std::string describe(const Utf8Character &character) {
    if (!character.valid)
        return format("the byte 0x%02x (no UTF-8 text)", static_cast<unsigned>(character.code));
    if (character.code < 0x20 || character.code == 0x7F)
        return format("the control character U+%04X", static_cast<unsigned>(character.code));
    return format("'%s' (U+%04X)", encode_utf8(character.code).c_str(), static_cast<unsigned>(character.code));
}

} // namespace

Charset terminal_charset() {
    // A locale object of its own reads the environment's setting without changing the locale of
    // the whole process.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return Charset::ascii;
    const char *codeset = ::nl_langinfo_l(CODESET, locale);
    // Compared before the locale is freed, since the codeset string may belong to it.
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    ::freelocale(locale);
    return utf8 ? Charset::unicode : Charset::ascii;
}

std::string typed_to_petscii(std::string_view typed, const std::string &what, const std::string &instead) {
    std::string bytes;
    std::size_t position = 0;
    for (std::size_t at = 0; at < typed.size();) {
        const Utf8Character character = decode_utf8(typed, at);
        at += character.length;
        // Counts characters where at counts bytes: in "£{" the brace is at position 2, though two
        // bytes come before it.
        ++position;
        const char32_t code = character.code;
        if (character.valid && shared(code)) {
            bytes += static_cast<char>(code);
            continue;
        }
        // The cases swap places compared with ASCII: "aB" becomes 0x41 0xC2.
        if (character.valid && code >= U'a' && code <= U'z') {
            bytes += static_cast<char>(code - U'a' + 0x41);
            continue;
        }
        if (character.valid && code >= U'A' && code <= U'Z') {
            bytes += static_cast<char>(code - U'A' + 0xC1);
            continue;
        }
        // A lone 0xA0 is the shifted space as a Latin-1 terminal types it.
        if (!character.valid && code == shifted_space) {
            bytes += static_cast<char>(shifted_space);
            continue;
        }
        const Sign *sign = nullptr;
        for (const Sign &candidate : signs)
            if (character.valid && candidate.typed == code)
                sign = &candidate;
        if (sign != nullptr) {
            bytes += static_cast<char>(sign->petscii);
            continue;
        }
        std::string advice;
        for (const Lookalike &lookalike : lookalikes)
            if (character.valid && lookalike.typed == code)
                advice = format(" (%s)", lookalike.advice);
        // Relies on fail() throwing; if it returned, the loop would drop the character and yield a
        // different name.
        fail(exit_usage,
             format("%s \"%s\" holds %s at position %zu, which has no PETSCII form here%s.\n  try: the letters, "
                    "digits, the signs from space to @, [ ] \u00A3 \u2191 \u2190 and the shifted space (U+00A0) "
                    "are typed as they are; %s",
                    what.c_str(), echoed(typed).c_str(), describe(character).c_str(), position, advice.c_str(),
                    instead.c_str()));
    }
    return bytes;
}

std::string shown_text(std::string_view petscii, Charset charset) {
    std::string text;
    for (const char c : petscii) {
        const auto byte = static_cast<unsigned char>(c);
        if (shared(byte)) {
            text += c;
        } else if (byte >= 0x41 && byte <= 0x5A) {
            text += static_cast<char>(byte - 0x41 + 'a');
        } else if (byte >= 0xC1 && byte <= 0xDA) {
            text += static_cast<char>(byte - 0xC1 + 'A');
        } else {
            // Bytes outside the ranges above, such as 0x5C: '£' with UTF-8, else a backslash. The
            // shifted space takes its ASCII blank in either charset, and a byte missing from the
            // table, such as 0x0D, becomes '?'.
            const Sign *sign = nullptr;
            for (const Sign &candidate : signs)
                if (candidate.petscii == byte)
                    sign = &candidate;
            if (sign == nullptr)
                text += '?';
            else if (charset == Charset::unicode && sign->petscii != shifted_space)
                text += encode_utf8(sign->typed);
            else
                text += sign->ascii;
        }
    }
    return text;
}

} // namespace vestrik::tool

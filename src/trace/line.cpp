/*
 * Builds one trace line in text_ by appending, so the order of calls is the order of the text: the
 * constructor writes the UTC time, process ID, name and opening parenthesis, then come the
 * arguments, end_arguments(), a result if there is one, and finish(). Nothing here checks that
 * order. The argument and result methods share number(), text() and bytes() for their formatting.
 * An append that runs out of memory throws std::bad_alloc to the caller.
 */
#include "trace/line.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "vestrik.h"

namespace vestrik::trace {

Line::Line(const char *name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld vestrik[%ld] ", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, now.tv_nsec / 1000, static_cast<long>(::getpid()));
    // Room for a usual line in one block; the assignment below reuses it, and longer lines still
    // grow.
    text_.reserve(256);
    text_ = stamp;
    text_ += name;
    text_ += '(';
}

void Line::number(long long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    text_ += digits;
}

void Line::separator() {
    if (!first_) {
        text_ += ", ";
    }
    first_ = false;
}

void Line::argument(long long number) {
    separator();
    this->number(number);
}

void Line::text(const char *text) {
    if (text == nullptr) {
        text_ += "NULL";
        return;
    }
    text_ += '"';
    text_ += text;
    text_ += '"';
}

void Line::argument(const char *text) {
    separator();
    this->text(text);
}

void Line::argument_bytes(const void *data, std::size_t length) {
    separator();
    bytes(data, length);
}

void Line::argument_out(const char *what, long long number) {
    separator();
    text_ += what;
    text_ += '=';
    this->number(number);
}

void Line::end_arguments() { text_ += ')'; }

void Line::result(long long number) {
    text_ += " = ";
    this->number(number);
}

void Line::result_byte(unsigned char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " = %02x", byte);
    text_ += hex;
}

void Line::result(const char *text) {
    text_ += " = ";
    this->text(text);
}

void Line::result_bytes(long long count, const void *data) {
    result(count);
    // A negative count must stop here: cast to std::size_t it would become a huge length.
    if (count > 0 && data != nullptr) {
        text_ += ": ";
        bytes(data, static_cast<std::size_t>(count));
    }
}

void Line::result_text(long long number, const char *text, std::size_t size) {
    result(number);
    if (text != nullptr) {
        text_ += ' ';
        // The text may fill its buffer without a NUL, so at most size bytes are copied into a
        // string that text() can read to its end.
        const support::String cut(text, strnlen(text, size));
        this->text(cut.c_str());
    }
}

void Line::bytes(const void *data, std::size_t length) {
    this->number(static_cast<long long>(length));
    text_ += length == 1 ? " byte" : " bytes";
    if (data == nullptr || length == 0) {
        return;
    }
    const auto *byte = static_cast<const unsigned char *>(data);
    // With 100 bytes, 64 are shown and the dump ends in "+36 more".
    const std::size_t shown = length < shown_bytes ? length : shown_bytes;
    char hex[4];
    for (std::size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", byte[i]);
        text_ += hex;
    }
    text_ += " \"";
    for (std::size_t i = 0; i < shown; ++i) {
        const char reading = cbm_petscii2ascii_c(static_cast<char>(byte[i]));
        const auto code = static_cast<unsigned char>(reading);
        // A quote or backslash in the data also becomes a dot, so the closing quote stays
        // unmistakable.
        text_ += code >= 0x20 && code < 0x7f && reading != '"' && reading != '\\' ? reading : '.';
    }
    text_ += '"';
    if (shown < length) {
        text_ += " +";
        this->number(static_cast<long long>(length - shown));
        text_ += " more";
    }
}

const support::String &Line::finish(double microseconds) {
    char took[48];
    std::snprintf(took, sizeof took, " (%.1f us)\n", microseconds);
    text_ += took;
    return text_;
}

} // namespace vestrik::trace

/*
 * Builds the texts and failure statuses that the drive operations hand out. For a failed bus step,
 * no_answer resets the status through set_no_answer and then adds the bus error, either from a
 * FailedStep recorded earlier or from the handle through take_bus_error. Text copied into
 * fixed-size fields goes through set_field, while format and quoted build strings of whatever
 * length is needed.
 */
#include "disk/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vestrik::disk {

String to_ascii(std::string_view petscii) {
    String text(petscii);
    for (char &c : text) {
        c = cbm_petscii2ascii_c(c);
    }
    return text;
}

void set_field(char *field, std::size_t size, std::string_view text) {
    if (size == 0) {
        return;
    }
    // One byte is kept for the terminator: a field of 4 bytes takes "abc" from "abcdef".
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void set_no_answer(vestrik_disk_status *status, std::string_view why) {
    if (status == nullptr) {
        return;
    }
    *status = {};
    // The parser also gives -1 for a track or sector that is missing from a line.
    status->code = -1;
    status->track = -1;
    status->sector = -1;
    set_field(status->text, why);
}

void take_bus_error(cbm_handle handle, vestrik_disk_status &status) {
    status.bus_error = vestrik_bus_error(handle, status.bus_error_text, sizeof status.bus_error_text);
    // Only called after a failure: a driver that says nothing failed cannot
    // tell why.
    if (status.bus_error == VESTRIK_BUS_OK) {
        status.bus_error = VESTRIK_BUS_UNKNOWN;
        set_field(status.bus_error_text, vestrik_bus_error_text(VESTRIK_BUS_UNKNOWN));
    }
}

FailedStep take_failed_step(cbm_handle handle) {
    FailedStep step;
    step.bus_error = vestrik_bus_error(handle, step.bus_error_text, sizeof step.bus_error_text);
    return step;
}

int no_answer(cbm_handle handle, vestrik_disk_status &status, std::string_view why, const FailedStep *step) {
    // Has to come first: it resets the whole status and would wipe a bus error stored before it.
    set_no_answer(&status, why);
    if (step != nullptr && step->bus_error != VESTRIK_BUS_OK) {
        status.bus_error = step->bus_error;
        set_field(status.bus_error_text, step->bus_error_text);
    } else {
        take_bus_error(handle, status);
    }
    return VESTRIK_DISK_NO_ANSWER;
}

String quoted(std::string_view bytes) {
    String text = "\"";
    for (const char c : bytes) {
        // As a negative char, 0xA0 would be widened with its sign and print as ffffffa0 instead of
        // a0.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7f && c != '"' && c != '\\') {
            text += c;
        } else {
            text += format("\\x%02x", code);
        }
    }
    return text + "\"";
}

String format(const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    // The measuring pass uses up the list it is given, so it gets a copy and the original is left
    // for the writing pass.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, measuring);
    va_end(measuring);
    String text;
    if (length > 0) {
        // vsnprintf also writes a terminator; the extra byte holds it and is cut off again below.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, arguments);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(arguments);
    return text;
}

} // namespace vestrik::disk

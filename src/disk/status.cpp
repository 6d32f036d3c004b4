// The drive's status line: read over the command channel, taken apart into
// its four fields.
#include <cstdlib>
#include <string>

#include "disk/channel.h"
#include "disk/text.h"
#include "vestrik_disk.h"

namespace vestrik::disk {
namespace {

constexpr int status_attempts = 3;
constexpr int no_status = VESTRIK_DOS_DRIVER_ERROR;

String trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return String(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The number a field starts with (after blanks); -1 when it starts otherwise.
int leading_number(std::string_view field) {
    std::size_t at = field.find_first_not_of(' ');
    if (at == std::string_view::npos || field[at] < '0' || field[at] > '9') {
        return -1;
    }
    int number = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9' && number < 10000; ++at) {
        number = number * 10 + (field[at] - '0');
    }
    return number;
}

int parse(const char *line, vestrik_disk_status &status) {
    String text = to_ascii(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    status = {};
    set_field(status.text, text);
    std::string_view fields[4];
    std::size_t count = 0;
    std::string_view rest(text);
    while (count < 4) {
        const auto comma = rest.find(',');
        fields[count++] = rest.substr(0, comma);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    status.code = leading_number(fields[0]);
    set_field(status.message, count > 1 ? trim(fields[1]) : String());
    status.track = count > 2 ? leading_number(fields[2]) : -1;
    status.sector = count > 3 ? leading_number(fields[3]) : -1;
    return status.code;
}

} // namespace

bool is_driver_error(const vestrik_disk_status &status) {
    return status.code == no_status && std::string_view(status.text).find("driver error") != std::string_view::npos;
}

// Also used by the other drive-level operations: the status after a step.
int read_status(cbm_handle handle, unsigned char device, vestrik_disk_status &status) {
    for (int attempt = 0; attempt < status_attempts; ++attempt) {
        char buffer[VESTRIK_DISK_STATUS_TEXT] = {};
        cbm_device_status(handle, device, buffer, sizeof buffer);
        parse(buffer, status);
        // When TALK failed nothing of the status was taken from the drive,
        // so asking again is safe and rides out a hiccup. A read that failed
        // after TALK (track 01 of the driver error) may have taken bytes the
        // drive will not send again: asking again would give the rest of
        // the line as if it were all of it.
        if (!is_driver_error(status) || status.track != 0) {
            break;
        }
    }
    if (is_driver_error(status)) {
        take_bus_error(handle, status);
    }
    return status.code;
}

} // namespace vestrik::disk

extern "C" {

int vestrik_disk_status_is_bus_failure(const vestrik_disk_status *status) {
    return status != nullptr && (status->code == -1 || vestrik::disk::is_driver_error(*status)) ? 1 : 0;
}

int vestrik_disk_status_is_error(int code) { return (code < 0 || code >= 20) && code != 73 ? 1 : 0; }

int vestrik_disk_status_parse(const char *line, vestrik_disk_status *status) {
    if (line == nullptr || status == nullptr) {
        return -1;
    }
    try {
        return vestrik::disk::parse(line, *status);
    } catch (...) {
        vestrik::disk::set_no_answer(status, "out of memory");
        return -1;
    }
}

int vestrik_disk_status_read(cbm_handle handle, unsigned char device, vestrik_disk_status *status) {
    if (status == nullptr) {
        return -1;
    }
    try {
        (void)vestrik_bus_error(handle, nullptr, 0);
        return vestrik::disk::read_status(handle, device, *status);
    } catch (...) {
        vestrik::disk::set_no_answer(status, "out of memory");
        return -1;
    }
}

} // extern "C"

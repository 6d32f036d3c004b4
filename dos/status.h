// The drive's status channel: error numbers, their texts, and the text the
// drive sends when the command channel is read.
#pragma once

#include <string>

namespace vestrik::dos {

// Error numbers the DOS reports; the texts live in one table in status.cpp.
enum StatusCode : int {
    ok = 0,
    files_scratched = 1,
    partition_selected = 2,
    read_error_header = 20,
    read_error_sync = 21,
    read_error_data = 22,
    read_error_checksum = 23,
    read_error_decode = 24,
    write_error_verify = 25,
    write_protect_on = 26,
    read_error_header_checksum = 27,
    write_error_long = 28,
    disk_id_mismatch = 29,
    syntax_error = 30,
    syntax_error_command = 31,
    syntax_error_long = 32,
    syntax_error_name = 33,
    syntax_error_no_file = 34,
    record_not_present = 50,
    write_file_open = 60,
    file_not_open = 61,
    file_not_found = 62,
    file_exists = 63,
    file_type_mismatch = 64,
    no_block = 65,
    illegal_track_or_sector = 66,
    illegal_system_track_or_sector = 67,
    no_channel = 70,
    directory_error = 71,
    disk_full = 72,
    dos_version = 73,
    drive_not_ready = 74,
    partition_illegal = 77,
};

struct Status {
    int code = ok;
    int track = 0;
    int sector = 0;

    bool failed() const { return code >= 20; }
};

// "nn,TEXT,tt,ss" without the carriage return. The 73 message carries the
// drive's DOS text instead of a fixed one; `text`, when not null, replaces
// the table's text (a front end's own message).
std::string format_status(const Status &status, const std::string &dos_text, const char *text = nullptr);

// The table text for a number ("" for numbers the drive never reports).
const char *status_text(int code);

} // namespace vestrik::dos

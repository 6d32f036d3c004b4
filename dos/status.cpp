/*
 * Turns a status number with its track and sector into the text line for the command channel. One
 * constant table pairs numbers with message texts; status_text searches it, and format_status
 * calls that search only when neither a caller's own text nor the drive's DOS text applies.
 * Nothing here keeps state between calls.
 */
#include "dos/status.h"

#include <array>
#include <cstdio>

namespace vestrik::dos {

namespace {

struct StatusRow {
    int code;
    const char *text;
};

// The two non-error messages carry a leading space, as the drive sends them.
constexpr std::array status_table{
    StatusRow{ok, " OK"},
    StatusRow{files_scratched, " FILES SCRATCHED"},
    StatusRow{partition_selected, "SELECTED PARTITION"},
    StatusRow{read_error_header, "READ ERROR"},
    StatusRow{read_error_sync, "READ ERROR"},
    StatusRow{read_error_data, "READ ERROR"},
    StatusRow{read_error_checksum, "READ ERROR"},
    StatusRow{read_error_decode, "READ ERROR"},
    StatusRow{write_error_verify, "WRITE ERROR"},
    StatusRow{write_protect_on, "WRITE PROTECT ON"},
    StatusRow{read_error_header_checksum, "READ ERROR"},
    StatusRow{write_error_long, "WRITE ERROR"},
    StatusRow{disk_id_mismatch, "DISK ID MISMATCH"},
    StatusRow{syntax_error, "SYNTAX ERROR"},
    StatusRow{syntax_error_command, "SYNTAX ERROR"},
    StatusRow{syntax_error_long, "SYNTAX ERROR"},
    StatusRow{syntax_error_name, "SYNTAX ERROR"},
    StatusRow{syntax_error_no_file, "SYNTAX ERROR"},
    StatusRow{record_not_present, "RECORD NOT PRESENT"},
    StatusRow{write_file_open, "WRITE FILE OPEN"},
    StatusRow{file_not_open, "FILE NOT OPEN"},
    StatusRow{file_not_found, "FILE NOT FOUND"},
    StatusRow{file_exists, "FILE EXISTS"},
    StatusRow{file_type_mismatch, "FILE TYPE MISMATCH"},
    StatusRow{no_block, "NO BLOCK"},
    StatusRow{illegal_track_or_sector, "ILLEGAL TRACK OR SECTOR"},
    StatusRow{illegal_system_track_or_sector, "ILLEGAL SYSTEM T OR S"},
    StatusRow{no_channel, "NO CHANNEL"},
    StatusRow{directory_error, "DIR ERROR"},
    StatusRow{disk_full, "DISK FULL"},
    StatusRow{dos_version, "CBM DOS V2.6 1541"},
    StatusRow{drive_not_ready, "DRIVE NOT READY"},
    StatusRow{partition_illegal, "SELECTED PARTITION ILLEGAL"},
};

} // namespace

// Scans the table from the top, so row order does not affect the result as long as each code has
// one row. The pointer refers to a string literal and stays valid for the whole run; an unlisted
// number gives an empty string, not null.
const char *status_text(int code) {
    for (const auto &row : status_table)
        if (row.code == code)
            return row.text;
    return "";
}

std::string format_status(const Status &status, const std::string &dos_text, const char *own_text) {
    // The caller's text wins even for 73, and an empty but non-null one leaves the field blank.
    // The table's own 73 row is therefore never used here, only by direct calls to status_text.
    const char *text = own_text                       ? own_text
                       : status.code == dos_version ? dos_text.c_str()
                                                    : status_text(status.code);
    char line[120];
    // Tracks of the 8250's second side have three digits; numbers beyond
    // what a byte holds keep their last two, as a two-digit field would.
    const auto shown = [](int value) { return value >= 0 && value <= 255 ? value : value % 100; };
    // %02d sets a minimum width, so track 154 prints in full while 300 is cut to 00: code 66,
    // track 300, sector 5 gives "66,ILLEGAL TRACK OR SECTOR,00,05". A text too long for the buffer
    // is truncated, which loses the track and sector at the end.
    std::snprintf(line, sizeof line, "%02d,%s,%02d,%02d", status.code % 100, text, shown(status.track),
                  shown(status.sector));
    return line;
}

} // namespace vestrik::dos

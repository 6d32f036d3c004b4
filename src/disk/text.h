// Texts between the host and the drive, as the drive-level operations need
// them: PETSCII bytes read as ASCII, and fixed-size C text fields filled
// without overrunning them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/allocation.h"
#include "vestrik_disk.h"

namespace vestrik::disk {

// Every text of the drive-level operations comes from the library's one
// allocation function, so that out-of-memory tests reach them too.
using support::String;

String to_ascii(std::string_view petscii);

// Copies text into a field of size bytes, cut to fit, always terminated.
void set_field(char *field, std::size_t size, std::string_view text);

template <std::size_t N> void set_field(char (&field)[N], std::string_view text) {
    set_field(field, N, text);
}

// A status that did not come from the drive: code -1, text saying why.
void set_no_answer(vestrik_disk_status *status, std::string_view why);

// Stores why the last bus call failed (vestrik_bus_error) in status; only
// called after a failure, so VESTRIK_BUS_OK becomes VESTRIK_BUS_UNKNOWN.
void take_bus_error(cbm_handle handle, vestrik_disk_status &status);

// Why a bus step failed, taken right after it and before the clean-up that
// follows (an UNTALK, an UNLISTEN, a CLOSE): a drive that stopped fails
// those too, and their "no device answered" would take the step's place.
struct FailedStep {
    int bus_error = VESTRIK_BUS_OK;
    char bus_error_text[VESTRIK_DISK_STATUS_TEXT] = {};
};
FailedStep take_failed_step(cbm_handle handle);

// A bus step failed: the status says why (set_no_answer, then the step's
// reason where it was taken and gave one, else the handle's); NO_ANSWER.
int no_answer(cbm_handle handle, vestrik_disk_status &status, std::string_view why,
              const FailedStep *step = nullptr);

// Bytes as a quoted text: printable ASCII as it is, everything else \xNN.
String quoted(std::string_view bytes);

String format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace vestrik::disk

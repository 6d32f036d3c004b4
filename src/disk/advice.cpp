// What to try after an error: one table, ordered by status code.
#include <array>
#include <cstdio>

#include "vestrik_disk.h"

namespace {

// Turns a status code into a line of advice for the user. vestrik_disk_advice looks the code up in
// a constant table of inclusive ranges, falls back to a general hint when no range holds it, and
// prints the chosen text with the device number filled in. The caller owns the buffer, and nothing
// is kept between calls.
struct Advice {
    int first;
    int last;
    // Used as the printf format itself, so a literal percent sign must be written %%, and a second
    // conversion would read an argument that is not passed.
    const char *text; // %u stands for the device
};

// The first range that holds the code gives the advice.
constexpr std::array advice_table{
    Advice{20, 24, "the disk has a damaged sector; `vestrik imgread %u IMAGE.d64` copies around it"},
    Advice{25, 25, "the drive could not verify what it wrote; try again or use another disk"},
    Advice{26, 26,
           "the disk is write-protected: remove the tab (for the virtual drive: readonly=0 in its "
           "configuration section)"},
    Advice{27, 29, "the disk has a damaged sector or was changed; check it with `vestrik dir %u`"},
    Advice{30, 34,
           "the drive did not understand the command: check its spelling (names as `vestrik dir` shows them)"},
    Advice{39, 39, "the drive did not understand the command: check its spelling"},
    Advice{60, 60,
           "the file is open for writing, or was never closed (`vestrik dir %u` marks it with *; "
           "`vestrik read --unclosed` reads what it holds)"},
    Advice{61, 61,
           "the drive has no file open on that channel (it was closed, or a fault on the bus changed the "
           "channel): run it again; `vestrik reset` resets the bus"},
    Advice{62, 62,
           "no such file: `vestrik dir %u` lists the names (type them as it shows them; * and ? match)"},
    Advice{63, 63,
           "a file of that name exists: `vestrik write --replace` replaces it (the DOS @0: form), "
           "`vestrik scratch %u NAME` removes it, or choose another name"},
    Advice{64, 64, "the file has another type: give it with --type (`vestrik dir %u` shows it)"},
    Advice{65, 65,
           "the block is already in use; the status names the next free block as its track and "
           "sector"},
    Advice{66, 67, "the track or sector does not exist on this disk"},
    Advice{70, 70, "the drive has no free channel: `vestrik reset` frees them"},
    Advice{71, 71, "the disk's block map is damaged: validate it with `vestrik command %u v`"},
    Advice{72, 72, "the disk is full: scratch files to make room (`vestrik scratch %u PATTERN`)"},
    Advice{74, 74,
           "no disk in the drive (for the virtual drive: set image= in its configuration section "
           "or name the image in the adapter text, -a vdrive:IMAGE.d64)"},
    Advice{99, 99,
           "no drive answers at device %u: check the device number (`vestrik detect` lists the "
           "drives that answer), the cable and the power"},
};

// Covers codes in the gaps of the table, such as 50 or 73.
constexpr const char *general_advice = "`vestrik status %u` shows the drive's status";

} // namespace

extern "C" size_t vestrik_disk_advice(int code, unsigned int device, char *buffer, size_t size) {
    const char *text = general_advice;
    for (const Advice &entry : advice_table) {
        if (code >= entry.first && code <= entry.last) {
            text = entry.text;
            break;
        }
    }
    // With size 0 snprintf writes nothing and only counts, so a null buffer asks for the length,
    // whatever size came with it.
    if (buffer == nullptr) {
        size = 0;
    }
    // Every text holds at most one %u.
    const int length = std::snprintf(buffer, size, text, device);
    // The length excludes the terminating zero and is that of the whole text even when the buffer
    // cut it short: the general hint for device 8 gives 43 and needs 44 bytes. A result of size or
    // more therefore means truncation; a failed format gives 0.
    return length > 0 ? static_cast<size_t>(length) : 0;
}

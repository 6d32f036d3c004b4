// The pieces every drive-level operation is made of: a data channel opened
// by name and closed again on every way out, TALK and LISTEN ended the same
// way, and the result of a step that failed.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "disk/text.h"
#include "vestrik_disk.h"

namespace vestrik::disk {

// Reads the status (retrying a failed bus read) into status.
int read_status(cbm_handle handle, unsigned char device, vestrik_disk_status &status);

// Whether status is the driver error the library puts in place of a status
// it could not read (99 "driver error").
bool is_driver_error(const vestrik_disk_status &status);

// Whether a block read that failed with this status still hands out the
// sector's bytes (vestrik_disk_block_read's delivered).
bool read_error_delivers_bytes(int code);

// OK or DRIVE_ERROR by the status code.
int result_of(const vestrik_disk_status &status);

// NO_ANSWER with "the drive stopped answering during <step>", unless the
// status read now shows that the drive refused (then DRIVE_ERROR). The
// status carries the step's bus error reason (failed, when the caller took
// it before cleaning up, else read now), also beside the drive's refusal:
// a 62 after an OPEN that failed on the bus may mean only that the drive
// got part of the name.
int gave_up(cbm_handle handle, unsigned char device, const char *step, vestrik_disk_status &status,
            bool ask_drive, const FailedStep *failed = nullptr);

// Runs work with the caller's status, or a local one when the caller gave
// none, and turns an exception into a result: nothing escapes to C. The bus
// error reason is cleared first, so that a NO_ANSWER carries the reason of
// this operation's own calls.
template <typename Work> int guarded(cbm_handle handle, vestrik_disk_status *given, Work &&work) {
    vestrik_disk_status local{};
    vestrik_disk_status &status = given != nullptr ? *given : local;
    try {
        (void)vestrik_bus_error(handle, nullptr, 0);
        const int result = work(status);
        if (result == VESTRIK_DISK_NO_ANSWER && status.bus_error == VESTRIK_BUS_OK) {
            take_bus_error(handle, status);
        }
        return result;
    } catch (...) {
        // The work allocates only strings and buffers.
        set_no_answer(&status, "out of memory");
        return VESTRIK_DISK_NO_MEMORY;
    }
}

class Channel {
  public:
    Channel(cbm_handle handle, unsigned char device, unsigned char secondary)
        : handle_(handle), device_(device), secondary_(secondary) {}
    ~Channel() { close(); }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Opens name and checks that the drive accepted it; a refused open is
    // closed again at once.
    int open(std::string_view name, vestrik_disk_status &status);
    void close();
    // Leaves the channel open for a caller-owned handle to close later.
    void release() { open_ = false; }

  private:
    cbm_handle handle_;
    unsigned char device_;
    unsigned char secondary_;
    bool open_ = false;
};

// Ends the TALK (or LISTEN) it began, also on an early return.
class Talking {
  public:
    explicit Talking(cbm_handle handle) : handle_(handle) {}
    ~Talking() { end(); }
    Talking(const Talking &) = delete;
    Talking &operator=(const Talking &) = delete;
    int begin(unsigned char device, unsigned char secondary);
    void end();

  private:
    cbm_handle handle_;
    bool active_ = false;
};

class Listening {
  public:
    explicit Listening(cbm_handle handle) : handle_(handle) {}
    ~Listening() { end(); }
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;
    int begin(unsigned char device, unsigned char secondary);
    void end();

  private:
    cbm_handle handle_;
    bool active_ = false;
};

} // namespace vestrik::disk

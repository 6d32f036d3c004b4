// The tool's way to the bus and the drive services of the library. What
// goes over the bus is written by the library's trace (VESTRIK_TRACE, which
// --verbose switches on), not here.
#pragma once

#include <vestrik.h>
#include <vestrik_disk.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrik::tool {

struct DriveStatus {
    int code = 99;
    std::string text; // converted to ASCII, without the trailing line end
    // Why the bus failed, when the status is no answer of the drive's but
    // a failure on the wires (code -1, or the driver error 99 of a status
    // read): a VESTRIK_BUS_ code and the driver's text; VESTRIK_BUS_OK and
    // "" for an answer of the drive's.
    int bus_error = VESTRIK_BUS_OK;
    std::string bus_reason;

    // Whether the transfer failed on the bus rather than the drive
    // answering with an error.
    bool bus_failed() const;
};

// The library's status record in the tool's form.
DriveStatus status_of(const vestrik_disk_status &status);

class Bus {
  public:
    explicit Bus(cbm_handle handle) : handle_(handle) {}
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    cbm_handle handle() const { return handle_; }

    int reset();
    // UNTALK and UNLISTEN to every device: the bus back to its idle state
    // after a transfer broken off on the wires.
    void untalk();
    void unlisten();
    void lock();
    void unlock();

    DriveStatus status(unsigned device);
    // The reason of the most recent failure on the bus (vestrik_bus_error),
    // cleared by reading it: code -1 with bus_error and bus_reason set.
    DriveStatus take_bus_error();
    int upload(unsigned device, int address, const void *data, size_t size);
    int download(unsigned device, int address, void *buffer, size_t size);
    int identify(unsigned device, cbm_device_type *type, const char **name);
    int identify_xp1541(unsigned device, cbm_device_type *type, int *cable);

  private:
    cbm_handle handle_;
};

// After a bus failure: UNTALK, UNLISTEN, the status, and a reset when the
// status cannot be read. True when the drive answers again; *reset (when
// given) tells whether a reset was needed, *restarted whether the drive
// restarted (by that reset or by itself), which closes its channels.
bool resynchronise(Bus &bus, unsigned device, bool *reset = nullptr, bool *restarted = nullptr);

// Bytes as a printable, quoted text for messages.
std::string printable(std::string_view bytes);

} // namespace vestrik::tool

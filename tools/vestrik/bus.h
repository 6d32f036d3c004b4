// The tool's way to the bus and the drive services of the library. What
// goes over the bus is written by the library's trace (VESTRIK_TRACE, which
// --verbose switches on), not here.
#pragma once

#include <vestrik.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrik::tool {

struct DriveStatus {
    int code = 99;
    std::string text; // converted to ASCII, without the trailing line end
};

class Bus {
  public:
    explicit Bus(cbm_handle handle) : handle_(handle) {}
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    cbm_handle handle() const { return handle_; }

    int reset();
    void lock();
    void unlock();

    DriveStatus status(unsigned device);
    int upload(unsigned device, int address, const void *data, size_t size);
    int download(unsigned device, int address, void *buffer, size_t size);
    int identify(unsigned device, cbm_device_type *type, const char **name);
    int identify_xp1541(unsigned device, cbm_device_type *type, int *cable);

  private:
    cbm_handle handle_;
};

// Bytes as a printable, quoted text for messages.
std::string printable(std::string_view bytes);

} // namespace vestrik::tool

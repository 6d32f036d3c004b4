// The one door through which the tool reaches the bus. Every call is logged
// as one line on stderr with --verbose, and the bus state is tracked so that
// an interrupted command can release the bus and close its channels.
#pragma once

#include <vestrik.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vestrik::tool {

struct DriveStatus {
    int code = 99;
    std::string text; // converted to ASCII, without the trailing line end
};

class Bus {
  public:
    Bus(cbm_handle handle, bool verbose) : handle_(handle), verbose_(verbose) {}
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    int listen(unsigned device, unsigned secondary);
    int talk(unsigned device, unsigned secondary);
    int unlisten();
    int untalk();
    int open(unsigned device, unsigned secondary, std::string_view name);
    int close(unsigned device, unsigned secondary);
    int write(const void *bytes, size_t length);
    int read(void *buffer, size_t length);
    bool eoi();
    int reset();
    void lock();
    void unlock();

    int command(unsigned device, std::string_view bytes);
    DriveStatus status(unsigned device);
    int upload(unsigned device, int address, const void *data, size_t size);
    int download(unsigned device, int address, void *buffer, size_t size);
    int identify(unsigned device, cbm_device_type *type, const char **name);
    int identify_xp1541(unsigned device, cbm_device_type *type, int *cable);

    // Ends a TALK or LISTEN still in progress and closes every channel this
    // run opened, so the drive is ready for the next command.
    void release();

  private:
    void log(const char *pattern, ...) __attribute__((format(printf, 2, 3)));

    cbm_handle handle_;
    bool verbose_;
    bool listening_ = false;
    bool talking_ = false;
    std::set<std::pair<unsigned, unsigned>> open_channels_;
};

// Bytes as a printable, quoted text for the log.
std::string printable(std::string_view bytes);

} // namespace vestrik::tool

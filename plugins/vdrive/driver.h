// The virtual drive as the plugin's driver: one drive of the shared DOS on
// a bus of its own, with the bus lines that only it drives, the injected
// failures of the faults setting, and why the last bus call failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/drive.h"
#include "settings.h"

namespace vestrik::vdrive {

// Bit assignment of the bus line masks.
enum Line : int { line_data = 0x01, line_clock = 0x02, line_atn = 0x04, line_reset = 0x08 };

class Driver {
public:
    explicit Driver(Settings settings);

    // The entry points' driver (plugins/kit/entry_points.h). Both give the
    // settings' warnings as notices.
    static std::string name(const char *port);
    static std::unique_ptr<Driver> open(const char *port);

    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int unlisten();
    int untalk();
    int open(int device, int secondary);
    int close(int device, int secondary);
    int raw_write(const uint8_t *bytes, std::size_t length);
    int raw_read(uint8_t *buffer, std::size_t length);
    bool eoi() const { return drive_.eoi(); }
    void clear_eoi() { drive_.clear_eoi(); }
    int reset();

    uint8_t pp_read() { return drive_.memory().adapter_read(); }
    void pp_write(uint8_t value) { drive_.memory().adapter_write(value); }

    int iec_poll() const { return lines_; }
    int iec_setrelease(int set, int release);
    int iec_wait(int line, int state) const;

    // The reason of the last failed call (VESTRIK_BUS_*), cleared.
    int bus_error(char *text, std::size_t size);

    uint64_t faults_injected() const { return faults_.injected(); }
    // Bus operations addressed to the drive so far (LISTEN, TALK, UNLISTEN,
    // UNTALK, OPEN, CLOSE, reads and writes).
    uint64_t bus_calls() const { return bus_calls_; }
    dos::Drive &drive() { return drive_; }

private:
    int fail(int result, int code, std::string text);
    // After a call that ran a disk operation: the wait for the image's lock
    // given up (the call fails), or the image not written (the call stands,
    // the status says 25, the reason names the host's error).
    int after_operation(int result, int failed);
    std::string not_on(int device) const;

    dos::Drive drive_;
    Faults faults_;
    int lines_ = 0;
    uint64_t bus_calls_ = 0;
    int reason_ = 0;
    std::string reason_text_;
};

} // namespace vestrik::vdrive

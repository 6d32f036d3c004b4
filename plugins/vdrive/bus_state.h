// One drive on the serial bus: who is listening or talking on which
// channel, the command and file-name bytes on their way in, EOI, the bus
// lines, and the injected failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channels.h"
#include "disk.h"
#include "dos.h"
#include "memory_map.h"
#include "settings.h"

namespace vestrik::vdrive {

// Bit assignment of the bus line masks.
enum Line : int { line_data = 0x01, line_clock = 0x02, line_atn = 0x04, line_reset = 0x08 };

class Drive {
public:
    explicit Drive(Settings settings);
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int unlisten();
    int untalk();
    int open(int device, int secondary);
    int close(int device, int secondary);
    int raw_write(const uint8_t *bytes, std::size_t length);
    int raw_read(uint8_t *buffer, std::size_t length);
    int get_eoi() const { return eoi_ ? 1 : 0; }
    int clear_eoi();
    int reset();

    uint8_t pp_read() const { return memory_.adapter_read(); }
    void pp_write(uint8_t value) { memory_.adapter_write(value); }

    int iec_poll() const { return lines_; }
    int iec_setrelease(int set, int release);
    int iec_wait(int line, int state) const;

    // One line for the driver name: model, device, image, or why the drive
    // has no disk.
    std::string describe() const;
    uint64_t faults_injected() const { return settings_.faults.injected(); }
    // Bus operations addressed to the drive so far (LISTEN, TALK, UNLISTEN,
    // UNTALK, OPEN, CLOSE, reads and writes).
    uint64_t bus_calls() const { return bus_calls_; }

    Dos &dos() { return dos_; }
    Disk &disk() { return disk_; }
    MemoryMap &memory() { return memory_; }

private:
    enum class Mode { idle, listening, talking };
    void power_on();
    void address(Mode mode, int secondary, bool opening);
    void finish_listening();
    void run_command();
    void report_unopened();

    Settings settings_;
    Disk disk_;
    MemoryMap memory_;
    Channels channels_{disk_, memory_};
    Dos dos_{disk_, channels_, memory_, [this] { reset(); }};

    Mode mode_ = Mode::idle;
    int secondary_ = 0;
    bool opening_ = false;
    std::vector<uint8_t> pending_;
    bool overflow_ = false;
    bool eoi_ = false;
    int lines_ = 0;
    uint64_t bus_calls_ = 0;
};

} // namespace vestrik::vdrive

// realtime=yes: memory locked and the thread pinned to one CPU while the
// driver is open, real-time scheduling while a timing window runs. Each
// step that the host does not permit is left out with a warning; the bus
// then works as well as an ordinary process can make it.
#pragma once

#include <string>
#include <vector>

#include "lines/gpio/host_hook.h"
#include "lines/gpio/settings.h"

namespace vestrik::iec::gpio {

class Realtime {
public:
    // Does nothing unless settings.realtime. Every step refused is a line
    // in warnings().
    Realtime(const Settings &settings, const vestrik_gpio_host &host);
    ~Realtime();
    Realtime(const Realtime &) = delete;
    Realtime &operator=(const Realtime &) = delete;

    // A timing window begins (a spin wait or hold): real-time scheduling if
    // permitted. Cheap when nothing changes.
    void enter_window() {
        if (scheduling_ && !raised_)
            raise();
    }
    // A hold-off begins: back to the thread's own scheduling, so a long
    // wait cannot starve the host or run into the kernel's real-time
    // throttling in the middle of the next byte.
    void leave_window() {
        if (raised_)
            lower();
    }

    const std::vector<std::string> &warnings() const { return warnings_; }
    bool raised() const { return raised_; }
    // Every step was permitted: memory locked, the thread pinned to cpu(),
    // real-time scheduling in the windows.
    bool complete() const { return locked_ && pinned_ && scheduling_; }
    int cpu() const { return cpu_; }

private:
    void raise();
    void lower();

    const vestrik_gpio_host &host_;
    bool locked_ = false;
    bool pinned_ = false;
    bool scheduling_ = false; // real-time scheduling was permitted at open
    bool raised_ = false;
    int cpu_ = -1;
    std::vector<std::string> warnings_;
};

} // namespace vestrik::iec::gpio

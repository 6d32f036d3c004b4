// The iec plugin's driver: one opened bus (lines, engine, the session over
// it) behind the plugin's entry points (plugins/kit/entry_points.h), and
// the reason of the last failed bus call in the plugin contract's words.
#pragma once

#include <memory>
#include <string>

#include "plugin_settings.h"

namespace vestrik::iec {

class Driver {
public:
    static std::string name(const char *port);
    static std::unique_ptr<Driver> open(const char *port);

    int raw_write(const uint8_t *bytes, std::size_t length);
    int raw_read(uint8_t *buffer, std::size_t length);
    int open(int device, int secondary);
    int close(int device, int secondary);
    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int unlisten();
    int untalk();
    bool eoi() { return engine().eoi(); }
    void clear_eoi() { engine().clear_eoi(); }
    int reset();
    int iec_poll() { return static_cast<int>(engine().poll()); }
    int iec_setrelease(int set, int release);
    int iec_wait(int line, int state) {
        return static_cast<int>(engine().wait(static_cast<unsigned>(line), state != 0));
    }

    // vestrik_plugin_bus_error: the code (VESTRIK_BUS_*) of the last failed
    // call and its words; both cleared by reading them.
    int bus_error(char *text, std::size_t size);

    Engine &engine() { return *bus_->engine; }
    Session &session() { return *bus_->session; }
    Lines &lines() { return *bus_->lines; }

private:
    explicit Driver(std::unique_ptr<OpenedBus> bus) : bus_(std::move(bus)) {}
    // Remembers why a call failed (a later failure replaces it).
    int noted(int result);
    // What the simulated drives' DOS met in the call: a wait for another
    // program's lock on an image that the user gave up (the call fails,
    // VESTRIK_BUS_INTERRUPTED), an image the host could not write (a
    // warning, VESTRIK_BUS_ADAPTER). True when the call is to fail.
    bool disk_events();
    int call(int result);
    std::string diagnose(unsigned others);

    // How long a closer look at a stopped device takes at most.
    struct Diagnosis {
        Nanoseconds atn_answer = milliseconds(1);   // every device answers ATN within 1 ms
    } diagnosis_;

    std::unique_ptr<OpenedBus> bus_;
    int code_ = 0;
    std::string text_;
};

} // namespace vestrik::iec

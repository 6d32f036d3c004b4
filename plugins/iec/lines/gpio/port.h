// The GPIO lines themselves, through libgpiod 1.6: the only part of the
// backend that calls it. Speaks of wires asserted or released; which GPIO
// value that is on which line is decided here, from the settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/gpio/settings.h"

struct gpiod_chip;
struct gpiod_line;

namespace vestrik::iec::gpio {

class Port {
public:
    // Opens the chip and requests every line, outputs starting at their
    // released level. nullptr with the reason (naming the key) when the chip
    // is missing or unreadable, an offset is beyond the chip's lines, or a
    // line is in use.
    static std::unique_ptr<Port> open(const Settings &settings, std::string *reason);

    // Releases every wire, gives the lines back and closes the chip.
    ~Port();
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    // Makes the host assert exactly the wires in `asserted`. false when the
    // chip refused (it was removed, for one).
    bool write(unsigned asserted);

    // The wires' state, every readable wire from one get-values call per
    // request (CLK's last, so that a DATA sample taken before it is
    // confirmed by it). A wire wired for output only reads as the host
    // drives it. false when the chip refused.
    bool read(unsigned *asserted);

    // The wires the host asserts.
    unsigned written() const { return written_; }

    // Puts every output at its released level with nothing but the
    // set-values calls: safe from a signal handler. Leaves the lines
    // requested.
    void release_all_now() noexcept;
    // The same as an exit guard's work (lines/exit_guard.h).
    static void release_for_exit(void *port) noexcept { static_cast<Port *>(port)->release_all_now(); }

    // What the chip is called, for messages.
    const std::string &chip_name() const { return chip_name_; }

private:
    struct Request;
    Port() = default;

    std::string chip_name_;
    gpiod_chip *chip_ = nullptr;
    std::vector<std::unique_ptr<Request>> requests_;
    std::vector<Request *> read_order_;
    unsigned written_ = 0;
    unsigned write_only_ = 0; // wires read back as the host drives them
};

} // namespace vestrik::iec::gpio

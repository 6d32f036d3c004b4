// The standard serial-bus byte transfer as the host does it: one byte to
// the listeners (with EOI when asked), one byte from the talker (EOI told
// by the talker's delay), each bit on CLK's edges. Every command byte under
// ATN goes this way too; for those the host can also ask the addressed
// device for JiffyDOS (a long CLK before bit 7) and tell whether it answered.
#pragma once

#include <cstdint>

#include "host/transfer.h"
#include "lines/lines.h"
#include "timing.h"

namespace vestrik::iec {

class StandardTransport {
public:
    StandardTransport(Lines &lines, const HostTiming &timing, const JiffyTiming &jiffy)
        : lines_(lines), timing_(timing), jiffy_(jiffy) {}

    // One byte to the listeners; BusError::none when a listener took it.
    // request: hold CLK before bit 7 for the JiffyDOS request and set
    // *answered to whether a device answered.
    BusError send(uint8_t byte, bool eoi, bool request = false, bool *answered = nullptr);
    // One byte from the talker.
    Received receive(uint8_t &byte, BusError *error);

    // The next byte's "ready to send" no sooner than this.
    void not_before(Nanoseconds at) { next_byte_at_ = at; }
    // Bytes a listener acknowledged late but within late_acknowledge.
    std::uint64_t late_acknowledges() const { return late_acknowledges_; }

private:
    bool gap_too_long(const WaitResult &result) const {
        return result.largest_gap > timing_.shortest_talker_phase;
    }

    Lines &lines_;
    const HostTiming &timing_;
    const JiffyTiming &jiffy_;
    Nanoseconds next_byte_at_ = 0;
    std::uint64_t late_acknowledges_ = 0;
};

} // namespace vestrik::iec

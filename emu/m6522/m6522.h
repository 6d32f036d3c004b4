// The 6522 VIA (versatile interface adapter): two 8-bit ports with their
// control lines CA1/CA2 and CB1/CB2, two 16-bit timers and the interrupt
// flags, as the 1541 uses two of them.
//
// The chip runs on the processor's clock (φ2): every call carries the
// cycle it happens at, and the chip brings its timers up to that cycle
// first, so timer values and flags are exact to the cycle without ticking
// the chip every cycle. Calls must come with non-decreasing cycles.
//
// Timing (write of T1 high or T2 high in cycle w with latch N):
//  - the counter reads N in cycle w+1, N−1 in w+2, …, 0 in w+N+1 and $FFFF
//    in w+N+2; the flag is set from cycle w+N+2 on (N + 1.5 cycles after
//    the write, seen by the next read);
//  - one-shot: the counter goes on decrementing through $FFFF and the flag
//    is not set again until the next write of the high byte;
//  - T1 free-running: after $FFFF the counter reloads the latch, so the
//    flag comes every N+2 cycles; a latch written with registers 6/7 takes
//    effect at the next reload; with ACR bit 7 PB7 goes low at the write of
//    T1 high and toggles at each time-out (one-shot: goes high at the
//    time-out).
//  - T2 counts PB6 falling edges (pulse_pb6) instead with ACR bit 5, and
//    sets its flag once when it reaches zero.
//
// Ports: a pin whose DDR bit is 0 is an input; it reads the level the
// outside world gives (Pins), 1 when undriven (pull-up). Pins::port_*_changed
// reports the level of every pin as the outside sees it: the ORx bit for
// an output, 1 (pulled up) for an input. Reading port A gives the pin levels
// (also of outputs), or the levels latched at the last active CA1 edge when
// ACR bit 0 is set; reading port B gives ORB for outputs and the pins (or
// the CB1 latch, ACR bit 1) for inputs.
//
// Control lines, PCR: CA1/CB1 flag on the edge PCR bit 0/4 selects (0
// falling, 1 rising). CA2/CB2 (bits 3–1, 7–5): 000 input, falling edge;
// 001 the same, independent (port access does not clear the flag); 010
// input, rising; 011 rising, independent; 100 handshake output (low from a
// port access to the next active C*1 edge); 101 pulse output (low during
// the cycle after the access); 110 low; 111 high. CA2 reacts to reads and
// writes of port A (register 1), CB2 to writes of port B; register 15 is
// port A without handshake and without clearing flags.
//
// Not modelled: the shift register's shifting (register 10 reads back what
// was written; its flag is cleared by the access but never set) — the 1541
// does not use it.
#pragma once

#include <cstdint>

#include "emu/bus/bus.h"

namespace vestrik::emu {

class M6522 {
public:
    enum Register : unsigned {
        port_b = 0, port_a = 1, ddr_b = 2, ddr_a = 3,
        t1_low = 4, t1_high = 5, t1_latch_low = 6, t1_latch_high = 7,
        t2_low = 8, t2_high = 9, shift = 10, acr = 11, pcr = 12, ifr = 13, ier = 14,
        port_a_quiet = 15,
    };
    // Interrupt flag and enable bits.
    enum Interrupt : std::uint8_t {
        irq_ca2 = 0x01, irq_ca1 = 0x02, irq_shift = 0x04, irq_cb2 = 0x08, irq_cb1 = 0x10,
        irq_t2 = 0x20, irq_t1 = 0x40, irq_any = 0x80,
    };

    // What the ports are wired to. Called from inside the chip's functions.
    class Pins {
    public:
        // The levels the outside world gives the pins of each port (1 =
        // high); undriven pins read 1.
        virtual std::uint8_t port_a_input() { return 0xFF; }
        virtual std::uint8_t port_b_input() { return 0xFF; }
        // The port's pin levels changed in cycle `at` (a register write, or
        // PB7 under T1).
        virtual void port_a_changed(std::uint8_t /*levels*/, Cycle /*at*/) {}
        virtual void port_b_changed(std::uint8_t /*levels*/, Cycle /*at*/) {}

    protected:
        ~Pins() = default;
    };

    // The pins are not owned and must outlive the chip. The chip starts as
    // after reset(0).
    explicit M6522(Pins &pins);
    M6522(const M6522 &) = delete;
    M6522 &operator=(const M6522 &) = delete;

    // RES: every register cleared except the timer counters and latches and
    // the shift register; ports back to inputs (pins pulled up).
    void reset(Cycle now);

    // Register access by the processor (register = address & 15).
    std::uint8_t read(unsigned reg, Cycle now);
    void write(unsigned reg, std::uint8_t value, Cycle now);

    // Input control lines (true = high).
    void set_ca1(bool level, Cycle now);
    void set_ca2(bool level, Cycle now); // CA2 as input only
    void set_cb1(bool level, Cycle now);
    void set_cb2(bool level, Cycle now); // CB2 as input only
    // A falling edge on PB6, counted by T2 with ACR bit 5.
    void pulse_pb6(Cycle now);

    // Brings the timers up to `now` (the register functions do it too).
    void advance(Cycle now);
    // The IRQ output (true = asserted, the pin low), as of the last call.
    bool irq() const { return (ifr_ & ier_ & 0x7F) != 0; }
    // The first cycle after the last call at which a timer sets its flag or
    // PB7 changes; never for none. A board brings the chip up to it to see
    // the IRQ output change.
    Cycle next_event() const { return t1_fire_ < t2_fire_ ? t1_fire_ : t2_fire_; }

    // Output control line levels in cycle `at` (at >= the last call).
    bool ca2_output(Cycle at) const { return control_output(pcr_ >> 1, ca2_handshake_, ca2_pulse_, at); }
    bool cb2_output(Cycle at) const { return control_output(pcr_ >> 5, cb2_handshake_, cb2_pulse_, at); }
    // Pin levels of each port as the outside sees them.
    std::uint8_t port_a_levels() const { return static_cast<std::uint8_t>((ora_ & ddra_) | ~ddra_); }
    std::uint8_t port_b_levels() const;

    // For tests and traces: register contents without side effects.
    std::uint8_t flags() const { return ifr_; }
    std::uint8_t enabled() const { return ier_; }

private:
    static bool control_output(unsigned mode, bool handshake_level, Cycle pulse, Cycle at);
    std::uint16_t t1_counter(Cycle now) const;
    std::uint16_t t2_counter(Cycle now) const;
    void set_flag(std::uint8_t bits) { ifr_ |= bits; }
    void clear_flag(std::uint8_t bits) { ifr_ = static_cast<std::uint8_t>(ifr_ & ~bits); }
    // Port access side effects on the control lines and flags.
    void port_a_access(Cycle now);
    void port_b_access(Cycle now, bool write);
    void ca2_edge(bool level);
    void cb2_edge(bool level);
    void set_pb7(bool level, Cycle at);
    std::uint8_t port_a_pins() const;

    Pins &pins_;
    std::uint8_t ora_ = 0, orb_ = 0, ddra_ = 0, ddrb_ = 0;
    std::uint8_t acr_ = 0, pcr_ = 0, ifr_ = 0, ier_ = 0, sr_ = 0;
    std::uint8_t latch_a_ = 0xFF, latch_b_ = 0xFF;

    // T1: the counter shows t1_value_ in cycle t1_base_ and counts down
    // from there; t1_fire_ is the cycle of the next time-out that sets the
    // flag (never when none will).
    std::uint16_t t1_latch_ = 0xFFFF, t1_value_ = 0xFFFF;
    Cycle t1_base_ = 0, t1_fire_ = never;
    bool pb7_ = true;
    // T2 likewise; in pulse-counting mode t2_value_ is the count itself.
    std::uint8_t t2_latch_low_ = 0xFF;
    std::uint16_t t2_value_ = 0xFFFF;
    Cycle t2_base_ = 0, t2_fire_ = never;
    bool t2_counting_ = false; // pulse mode: armed until it reaches zero

    bool ca1_ = true, ca2_in_ = true, cb1_ = true, cb2_in_ = true;
    bool ca2_handshake_ = true, cb2_handshake_ = true; // handshake output levels
    Cycle ca2_pulse_ = never, cb2_pulse_ = never;       // cycle the pulse is low
};

} // namespace vestrik::emu

/*
 * Emulates the timers, ports and control lines by event cycles instead of ticking. The public
 * calls that take the current cycle run advance() first, which carries out the time-outs that are
 * due under the old register contents; only then does the call touch a register or line. A timer
 * is a value, the cycle at which it shows that value, and the cycle of its next time-out, so a
 * counter read is a subtraction. The interrupt flags are the shared meeting point: timers and
 * edges set them, register accesses clear them, and irq() combines them with the enable bits.
 */
#include "emu/m6522/m6522.h"

namespace vestrik::emu {

namespace {
// CA2/CB2 modes (PCR bits 3-1 and 7-5).
constexpr unsigned input_falling_independent = 1, input_rising_independent = 3, handshake = 4, pulse = 5;
constexpr bool independent(unsigned mode) {
    return mode == input_falling_independent || mode == input_rising_independent;
}
constexpr bool is_output(unsigned mode) { return mode >= handshake; }
constexpr std::uint8_t acr_latch_a = 0x01, acr_latch_b = 0x02, acr_t2_pulses = 0x20, acr_t1_free_run = 0x40,
                       acr_t1_pb7 = 0x80;
} // namespace

// The constructor does not call the pins: a board that owns the chip is not
// whole yet. It starts in the state reset() leaves.
M6522::M6522(Pins &pins) : pins_(pins) {}

void M6522::reset(Cycle now) {
    // Time-outs still due run under the old registers, so PB7 changes are reported at their own
    // cycles before everything is cleared. A timer still counting keeps its pending time-out
    // across the reset.
    advance(now);
    ora_ = orb_ = ddra_ = ddrb_ = acr_ = pcr_ = ifr_ = ier_ = 0;
    ca2_handshake_ = cb2_handshake_ = true;
    ca2_pulse_ = cb2_pulse_ = never;
    pb7_ = true;
    pins_.port_a_changed(port_a_levels(), now);
    pins_.port_b_changed(port_b_levels(), now);
}

// Callers shift PCR without masking, so for CA2 the CB bits are still in mode until the switch
// drops them. A pulse is low only in the one stored cycle, so it needs no later step to end it.
bool M6522::control_output(unsigned mode, bool handshake_level, Cycle pulse_cycle, Cycle at) {
    switch (mode & 7) {
    case handshake: return handshake_level;
    case pulse: return at != pulse_cycle;
    case 6: return false;
    case 7: return true;
    default: return true; // an input: the chip does not drive it
    }
}

std::uint8_t M6522::port_b_levels() const {
    auto levels = static_cast<std::uint8_t>((orb_ & ddrb_) | ~ddrb_);
    // PB7 under T1 overrides both ORB and the DDR bit, so it is driven even when bit 7 is set up
    // as an input.
    if (acr_ & acr_t1_pb7) levels = static_cast<std::uint8_t>((levels & 0x7F) | (pb7_ ? 0x80 : 0));
    return levels;
}

std::uint8_t M6522::port_a_pins() const {
    return static_cast<std::uint8_t>((ora_ & ddra_) | (pins_.port_a_input() & ~ddra_));
}

std::uint16_t M6522::t1_counter(Cycle now) const {
    // Only in the cycle of a free-running time-out, before the reload.
    if (now < t1_base_) return 0xFFFF;
    // The cast wraps modulo 65536, which gives the run through $FFFF. With value 2 and base 11,
    // cycle 13 reads 0 and cycle 14 reads $FFFF.
    return static_cast<std::uint16_t>(t1_value_ - (now - t1_base_));
}

std::uint16_t M6522::t2_counter(Cycle now) const {
    if ((acr_ & acr_t2_pulses) || now < t2_base_) return t2_value_;
    return static_cast<std::uint16_t>(t2_value_ - (now - t2_base_));
}

// The level is tracked even while ACR bit 7 is off, so that turning the bit on later shows the
// right state.
void M6522::set_pb7(bool level, Cycle at) {
    if (pb7_ == level) return;
    pb7_ = level;
    if (acr_ & acr_t1_pb7) pins_.port_b_changed(port_b_levels(), at);
}

void M6522::advance(Cycle now) {
    // A loop, because a free-running T1 may have timed out several times since the last call. Each
    // pass moves t1_fire_ on by at least 2 cycles, even with latch 0, so it ends. Latch 3 written
    // in cycle 10 fires at 15, reloads at 16 and fires again at 20.
    while (t1_fire_ <= now) {
        const Cycle fire = t1_fire_;
        set_flag(irq_t1);
        if (acr_ & acr_t1_free_run) {
            t1_base_ = fire + 1;
            t1_value_ = t1_latch_;
            t1_fire_ = fire + t1_latch_ + 2;
            set_pb7(!pb7_, fire);
        } else {
            // Base and value stay as they are, so the counter reads on past $FFFF without another
            // flag.
            t1_fire_ = never;
            set_pb7(true, fire);
        }
    }
    if (t2_fire_ <= now) {
        set_flag(irq_t2);
        t2_fire_ = never;
    }
}

void M6522::port_a_access(Cycle now) {
    const unsigned mode = (pcr_ >> 1) & 7;
    clear_flag(irq_ca1);
    if (!independent(mode)) clear_flag(irq_ca2);
    if (mode == handshake) ca2_handshake_ = false;
    if (mode == pulse) ca2_pulse_ = now + 1;
}

void M6522::port_b_access(Cycle now, bool write) {
    const unsigned mode = (pcr_ >> 5) & 7;
    clear_flag(irq_cb1);
    if (!independent(mode)) clear_flag(irq_cb2);
    // A read clears the CB flags but leaves the CB2 output alone.
    if (!write) return;
    if (mode == handshake) cb2_handshake_ = false;
    if (mode == pulse) cb2_pulse_ = now + 1;
}

std::uint8_t M6522::read(unsigned reg, Cycle now) {
    advance(now);
    switch (reg & 15) {
    case port_b: {
        port_b_access(now, false);
        const std::uint8_t input = (acr_ & acr_latch_b) ? latch_b_ : pins_.port_b_input();
        auto value = static_cast<std::uint8_t>((orb_ & ddrb_) | (input & ~ddrb_));
        if (acr_ & acr_t1_pb7) value = static_cast<std::uint8_t>((value & 0x7F) | (pb7_ ? 0x80 : 0));
        return value;
    }
    // The access comes first, so CA2 is already low in handshake mode when the pins are asked for
    // their levels.
    case port_a: port_a_access(now); return (acr_ & acr_latch_a) ? latch_a_ : port_a_pins();
    case port_a_quiet: return (acr_ & acr_latch_a) ? latch_a_ : port_a_pins();
    case ddr_b: return ddrb_;
    case ddr_a: return ddra_;
    case t1_low: clear_flag(irq_t1); return static_cast<std::uint8_t>(t1_counter(now));
    case t1_high: return static_cast<std::uint8_t>(t1_counter(now) >> 8);
    case t1_latch_low: return static_cast<std::uint8_t>(t1_latch_);
    case t1_latch_high: return static_cast<std::uint8_t>(t1_latch_ >> 8);
    case t2_low: clear_flag(irq_t2); return static_cast<std::uint8_t>(t2_counter(now));
    case t2_high: return static_cast<std::uint8_t>(t2_counter(now) >> 8);
    case shift: clear_flag(irq_shift); return sr_;
    case acr: return acr_;
    case pcr: return pcr_;
    // Bit 7 is not stored; it is worked out from the flags and enables at each read.
    case ifr: return static_cast<std::uint8_t>(ifr_ | (irq() ? irq_any : 0));
    default: return static_cast<std::uint8_t>(ier_ | 0x80); // ier
    }
}

void M6522::write(unsigned reg, std::uint8_t value, Cycle now) {
    advance(now);
    switch (reg & 15) {
    case port_b:
        orb_ = value;
        port_b_access(now, true);
        pins_.port_b_changed(port_b_levels(), now);
        break;
    case port_a:
        ora_ = value;
        port_a_access(now);
        pins_.port_a_changed(port_a_levels(), now);
        break;
    case port_a_quiet:
        ora_ = value;
        pins_.port_a_changed(port_a_levels(), now);
        break;
    case ddr_b:
        ddrb_ = value;
        pins_.port_b_changed(port_b_levels(), now);
        break;
    case ddr_a:
        ddra_ = value;
        pins_.port_a_changed(port_a_levels(), now);
        break;
    case t1_low:
    case t1_latch_low: t1_latch_ = static_cast<std::uint16_t>((t1_latch_ & 0xFF00) | value); break;
    case t1_high:
        t1_latch_ = static_cast<std::uint16_t>((t1_latch_ & 0x00FF) | (value << 8));
        t1_value_ = t1_latch_;
        t1_base_ = now + 1;
        // Latch 3 written in cycle 10 gives 15: the count shows 3 in cycle 11, 0 in 14 and $FFFF
        // in 15.
        t1_fire_ = now + t1_latch_ + 2;
        clear_flag(irq_t1);
        set_pb7(false, now);
        break;
    // Changes only the latch; the running count and its time-out stay as they are.
    case t1_latch_high:
        t1_latch_ = static_cast<std::uint16_t>((t1_latch_ & 0x00FF) | (value << 8));
        clear_flag(irq_t1);
        break;
    case t2_low: t2_latch_low_ = value; break;
    case t2_high: {
        const auto loaded = static_cast<std::uint16_t>(t2_latch_low_ | (value << 8));
        clear_flag(irq_t2);
        t2_value_ = loaded;
        // In pulse mode no cycle can be predicted for the time-out, so T2 is armed here and
        // pulse_pb6() sets the flag.
        if (acr_ & acr_t2_pulses) {
            t2_counting_ = true;
            t2_fire_ = never;
        } else {
            t2_base_ = now + 1;
            t2_fire_ = now + loaded + 2;
        }
        break;
    }
    case shift:
        sr_ = value;
        clear_flag(irq_shift);
        break;
    case acr: {
        // Must be read before acr_ changes, because t2_counter() picks its method by the ACR bit.
        const std::uint16_t t2_now = t2_counter(now);
        const std::uint8_t old = acr_;
        acr_ = value;
        // A one-shot T1 that already timed out, switched to free-running,
        // times out again when its counter next passes zero.
        if ((value & acr_t1_free_run) && !(old & acr_t1_free_run) && t1_fire_ == never)
            t1_fire_ = now + t1_counter(now) + 1;
        // The count is carried over at its present value, but the flag stays off until T2 high is
        // written again.
        if ((value ^ old) & acr_t2_pulses) {
            t2_value_ = t2_now;
            t2_base_ = now;
            t2_fire_ = never;
            t2_counting_ = false;
        }
        if ((value ^ old) & acr_t1_pb7) pins_.port_b_changed(port_b_levels(), now);
        break;
    }
    case pcr: pcr_ = value; break;
    // Ones clear flags: $42 clears T1 and CA1.
    case ifr: clear_flag(value & 0x7F); break;
    default: // ier
        // Bit 7 chooses between setting and clearing the bits given as ones: $C0 enables T1, $40
        // disables it, and the others keep their state.
        if (value & 0x80)
            ier_ = static_cast<std::uint8_t>(ier_ | (value & 0x7F));
        else
            ier_ = static_cast<std::uint8_t>(ier_ & ~value);
        break;
    }
}

void M6522::set_ca1(bool level, Cycle now) {
    advance(now);
    if (level == ca1_) return;
    ca1_ = level;
    if (level != ((pcr_ & 0x01) != 0)) return; // not the active edge
    set_flag(irq_ca1);
    // Takes whole pin levels, outputs included, while latch_b_ holds only the outside levels and
    // read() mixes in ORB.
    if (acr_ & acr_latch_a) latch_a_ = port_a_pins();
    if (((pcr_ >> 1) & 7) == handshake) ca2_handshake_ = true;
}

void M6522::set_cb1(bool level, Cycle now) {
    advance(now);
    if (level == cb1_) return;
    cb1_ = level;
    if (level != ((pcr_ & 0x10) != 0)) return;
    set_flag(irq_cb1);
    if (acr_ & acr_latch_b) latch_b_ = pins_.port_b_input();
    if (((pcr_ >> 5) & 7) == handshake) cb2_handshake_ = true;
}

void M6522::ca2_edge(bool level) {
    const unsigned mode = (pcr_ >> 1) & 7;
    // Bit 1 of an input mode selects the edge: modes 0 and 1 flag on low, 2 and 3 on high.
    if (!is_output(mode) && level == ((mode & 2) != 0)) set_flag(irq_ca2);
}

void M6522::cb2_edge(bool level) {
    const unsigned mode = (pcr_ >> 5) & 7;
    if (!is_output(mode) && level == ((mode & 2) != 0)) set_flag(irq_cb2);
}

void M6522::set_ca2(bool level, Cycle now) {
    advance(now);
    if (level == ca2_in_) return;
    // Recorded in output modes too, so a later switch to input does not mistake an old change for
    // an edge.
    ca2_in_ = level;
    ca2_edge(level);
}

void M6522::set_cb2(bool level, Cycle now) {
    advance(now);
    if (level == cb2_in_) return;
    cb2_in_ = level;
    cb2_edge(level);
}

void M6522::pulse_pb6(Cycle now) {
    advance(now);
    if (!(acr_ & acr_t2_pulses)) return;
    t2_value_ = static_cast<std::uint16_t>(t2_value_ - 1);
    // A load of 3 flags on the third pulse. A load of 0 wraps to $FFFF first and flags after 65536
    // pulses. Once disarmed, the count goes on without flagging.
    if (t2_counting_ && t2_value_ == 0) {
        set_flag(irq_t2);
        t2_counting_ = false;
    }
}

} // namespace vestrik::emu

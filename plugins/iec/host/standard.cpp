#include "host/standard.h"

namespace vestrik::iec {

BusError StandardTransport::send(uint8_t byte, bool eoi, bool request, bool *answered) {
    if (answered)
        *answered = false;
    lines_.hold(next_byte_at_, Pace::relaxed);
    // Before anything, a listener must hold DATA: nobody does when the
    // device refused the channel or went away.
    if (!(lines_.read().lines & line_data))
        return BusError::not_present;
    lines_.drive(0, line_clock); // ready to send
    const Nanoseconds holdoff_end = lines_.now() + timing_.listener_holdoff;
    WaitResult ready = lines_.wait(line_data, 0, lines_.now() + timing_.clock_stuck, Pace::relaxed);
    if (!ready.met) {
        // A listener waits for CLK released before it gets ready: with CLK
        // held by someone else it never will.
        if (ready.sample.lines & line_clock)
            return BusError::clock_held;
        ready = lines_.wait(line_data, 0, holdoff_end, Pace::relaxed);
    }
    if (!ready.met)
        return BusError::listener_holdoff;
    const Nanoseconds ready_at = ready.sample.at;
    if (eoi) {
        // No CLK: the listener takes EOI after its timer and pulses DATA.
        if (!lines_.wait(line_data, line_data, lines_.now() + timing_.eoi_pulse_start, Pace::spin).met)
            return BusError::no_eoi_ack;
        if (!lines_.wait(line_data, 0, lines_.now() + timing_.eoi_pulse_end, Pace::spin).met)
            return BusError::no_eoi_ack;
    }
    for (int bit = 0; bit < 8; ++bit) {
        lines_.drive(line_clock, line_data);
        Nanoseconds low_at = lines_.now();
        if (bit == 0 && !eoi && low_at - ready_at >= timing_.ready_response_limit) {
            // Too late: the listener has taken EOI and pulses DATA. Let the
            // pulse end; the byte arrives flagged EOI, which a drive
            // ignores inside a file or a command.
            if (!lines_.wait(line_data, 0, low_at + timing_.eoi_pulse_end, Pace::spin).met)
                return BusError::frame;
        }
        if (bit == 7 && request) {
            // The JiffyDOS request: CLK held, DATA watched. A device that
            // speaks it pulls DATA a while, and bit 7 follows its release.
            const WaitResult answer = lines_.wait(line_data, line_data, low_at + jiffy_.request, Pace::spin);
            if (answer.largest_gap >= jiffy_.answer_gap)
                return BusError::host_overrun; // an answer may have come and gone unseen
            if (answer.met) {
                if (!lines_.wait(line_data, 0, lines_.now() + jiffy_.answer_end, Pace::spin).met)
                    return BusError::no_answer_release;
                *answered = true;
            }
            // Bit 7 then follows with its usual set-up time.
            low_at = lines_.now() - (timing_.bit_clock_low - timing_.bit_data_setup);
        }
        lines_.hold(low_at + timing_.bit_clock_low - timing_.bit_data_setup, Pace::spin);
        if (lines_.read().lines & line_data)
            return BusError::frame; // the listener aborted the byte
        if (!((byte >> bit) & 1))
            lines_.drive(line_data, 0);
        lines_.hold(low_at + timing_.bit_clock_low, Pace::spin);
        lines_.drive(0, line_clock);
        lines_.hold(lines_.now() + timing_.bit_valid, Pace::spin);
    }
    lines_.drive(line_clock, line_data);
    WaitResult handshake = lines_.wait(line_data, line_data, lines_.now() + timing_.frame_handshake, Pace::spin);
    // Read once more before calling it a frame error: the host may have
    // been the late one.
    if (!handshake.met && !(lines_.read().lines & line_data)) {
        // Too late for the protocol, but a slow drive may still come:
        // that is a timeout, not a missing acknowledge.
        // A drive a little slower than the protocol still took the byte:
        // go on. One far slower is a timeout, not a missing acknowledge.
        const Nanoseconds limit = lines_.now();
        const WaitResult late = lines_.wait(line_data, line_data, limit + timing_.slow_acknowledge_limit, Pace::relaxed);
        if (!late.met)
            return BusError::frame;
        if (late.sample.at - limit > timing_.late_acknowledge)
            return BusError::slow_acknowledge;
        ++late_acknowledges_;
    }
    next_byte_at_ = lines_.now() + timing_.between_bytes;
    return BusError::none;
}

Received StandardTransport::receive(uint8_t &byte, BusError *error) {
    // The talker lets CLK go when it has a byte ready: a hold-off.
    WaitResult ready = lines_.wait(line_clock, 0, lines_.now() + timing_.talker_holdoff, Pace::relaxed);
    if (!ready.met) {
        *error = BusError::talker_holdoff;
        return Received::failed;
    }
    lines_.drive(0, line_data); // ready for data
    const Nanoseconds rfd_at = lines_.now();
    bool last = false;
    WaitResult started = lines_.wait(line_clock, line_clock, rfd_at + timing_.eoi_timeout, Pace::spin);
    // A host that looked away here cannot tell EOI from a first bit it
    // slept through.
    if (gap_too_long(started)) {
        *error = BusError::host_overrun;
        return Received::failed;
    }
    // EOI only from a fresh read that still shows CLK released.
    if (!started.met && !(lines_.read().lines & line_clock)) {
        last = true;
        lines_.drive(line_data, 0);
        lines_.hold(lines_.now() + timing_.eoi_pulse, Pace::spin);
        lines_.drive(0, line_data);
        started = lines_.wait(line_clock, line_clock, lines_.now() + timing_.empty_stream, Pace::spin);
        if (!started.met)
            return Received::empty;
    }
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        WaitResult valid = lines_.wait(line_clock, 0, lines_.now() + timing_.bit_timeout, Pace::spin);
        if (!valid.met) {
            *error = BusError::lost_clock;
            return Received::failed;
        }
        // DATA from the same read that shows CLK released.
        if (!(valid.sample.lines & line_data))
            value = static_cast<uint8_t>(value | (1u << bit));
        WaitResult next = lines_.wait(line_clock, line_clock, lines_.now() + timing_.bit_timeout, Pace::spin);
        if (!next.met) {
            *error = BusError::lost_clock;
            return Received::failed;
        }
        if (gap_too_long(valid) || gap_too_long(next)) {
            *error = BusError::host_overrun;
            return Received::failed;
        }
    }
    // Acknowledged only after eight confirmed bits.
    lines_.drive(line_data, 0);
    byte = value;
    if (last) {
        lines_.hold(lines_.now() + timing_.eoi_release, Pace::relaxed);
        lines_.drive(0, line_data);
    }
    return last ? Received::last_byte : Received::byte;
}

} // namespace vestrik::iec

// JiffyDOS's LOAD variant in the simulated 1541 (with jiffydos-rom=yes):
// after TALK + $61 in a session that asked for JiffyDOS, the file on
// channel 0 goes block by block. Each block begins with the escape (CLK let
// go, DATA held: a block follows), then each byte at the host's Go (DATA
// asserted) in four pairs on the ROM's timing, with no handshake after it;
// after a block's last byte CLK is held as the escape flag until the host's
// next Go, and after the file's last the end (CLK let go with DATA
// released, then one CLK pulse). Times: DriveTiming's jiffy_load_*.
#include "sim/devices/dos1541/drive.h"

namespace vestrik::iec::sim {

void SimDrive::load_start() {
    load_blocks_ = 0;
    load_ended_ = false;
    // The host lets DATA go when it is ready for the first escape; CLK is
    // still held from the turnaround, as between blocks.
    await(State::load_escaped, &SimDrive::data_released, timing_.handshake_poll, true);
}

bool SimDrive::load_step(State state) {
    Bus &bus = *bus_;
    switch (state) {
    case State::load_escaped:
        if (load_ended_) {
            // The end: CLK let go, DATA released, then the pulse.
            fw_clock_ = fw_data_ = false;
            apply();
            after(State::load_end_gap, timing_.jiffy_load_end_gap);
            return true;
        }
        // The first block at once, each further one once it is read.
        after(State::load_next_block, load_blocks_ == 0 ? 0 : timing_.jiffy_load_next_block);
        return true;
    case State::load_next_block: {
        if (atn_asserted(bus.wires())) {
            atn_begin();
            return true;
        }
        // CLK let go; DATA held when a block follows, released when the
        // drive has nothing (an end without the pulse: an error).
        const bool block = next_byte();
        fw_clock_ = false;
        fw_data_ = block;
        apply();
        at_time(State::load_block, bus.now() + timing_.jiffy_load_escape);
        return true;
    }
    case State::load_block:
        if (!held_.valid) {
            abort_talk();
            return true;
        }
        block_left_ = load_blocks_++ == 0 ? timing_.jiffy_load_block - 2 : timing_.jiffy_load_block;
        // The block's first byte: DATA let go, the Go awaited.
        fw_data_ = false;
        apply();
        await(State::load_go, &SimDrive::data_asserted, timing_.jiffy_poll, true, true);
        return true;
    case State::load_go:
        ++bytes_;
        go_at_ = bus.now();
        step_ = 0;
        at_time(State::load_pair, go_at_ + timing_.jiffy_load_times[0]);
        return true;
    case State::load_pair:
        // Released is a 1: CLK bit 0, DATA bit 1; then 2/3, 4/5, 6/7.
        fw_clock_ = !((held_.byte >> (2 * step_)) & 1);
        fw_data_ = !((held_.byte >> (2 * step_ + 1)) & 1);
        apply();
        if (step_ == 1) {
            bit_ = 3; // where the wire faults strike, as in a standard byte
            if (mid_byte_faults())
                return true;
        }
        if (++step_ < 4)
            at_time(State::load_pair, go_at_ + timing_.jiffy_load_times[step_]);
        else
            at_time(State::load_hold, go_at_ + timing_.jiffy_load_hold);
        return true;
    case State::load_hold: {
        // The byte is gone: no acknowledge in this variant.
        const bool last = held_.eoi;
        held_.valid = false;
        fw_clock_ = fw_data_ = false;
        apply();
        if (last || --block_left_ == 0) {
            load_ended_ = last;
            at_time(State::load_flag, go_at_ + timing_.jiffy_load_flag);
            return true;
        }
        next_byte();
        at_time(State::load_ready, go_at_ + timing_.jiffy_load_ready);
        return true;
    }
    case State::load_ready:
        await(State::load_go, &SimDrive::data_asserted, timing_.jiffy_poll, true, true);
        return true;
    case State::load_flag:
        // The escape flag for the host's next Go; then its DATA let go.
        fw_clock_ = true;
        apply();
        await(State::load_flag_go, &SimDrive::data_asserted, timing_.handshake_poll, true);
        return true;
    case State::load_flag_go:
        await(State::load_escaped, &SimDrive::data_released, timing_.handshake_poll, true);
        return true;
    case State::load_end_gap:
        fw_clock_ = true;
        apply();
        after(State::load_end_pulse, timing_.jiffy_load_end_pulse);
        return true;
    case State::load_end_pulse:
        load_ = false;
        abort_talk();
        return true;
    default:
        return false;
    }
}

} // namespace vestrik::iec::sim

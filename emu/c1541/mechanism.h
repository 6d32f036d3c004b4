// The 1541's disk mechanism and read/write electronics: spindle motor,
// LED, stepper with half-track positions, density select, the head over a
// rotating GCR track, and the logic that turns flux into bytes: bit clock,
// SYNC detector, byte framing and BYTE READY.
//
// What VIA2 port B drives (set_port): bits 0-1 stepper coil, 2 motor, 3
// LED, 5-6 speed zone. CB2 selects read (high) or write (low). What it
// reads (port_inputs): bit 7 SYNC (0 while the last 10 bits read were all
// 1; 1 in write mode), bit 4 write protect (0 = protected). Port A reads the
// last whole byte framed (data).
//
// Model (times in ticks of the 16 MHz master clock, 16 per 1 µs cycle):
//  - The disk turns at `rpm` (300: 200 ms a turn) as soon as the motor is
//    on, and stops at once when it goes off (no spin-up). Each track fills
//    one turn: its bits are spread over the turn in proportion to the bit
//    cell of the zone each byte was written at, so a longer track (written
//    by a slower drive) has shorter cells.
//  - A 1 bit is a flux reversal at the start of its cell. The read clock
//    runs at the density selected now ((16 − zone) ticks a count): a
//    reversal restarts it, and it takes a bit at counts 2, 6, 10, 14, ...
//    after the reversal, the first a 1 and the others 0s. Without flux (no
//    track, motor off) it goes on taking 0s. A track read at its own
//    density comes out bit for bit; at another it comes out as a real drive
//    would make it out. Runs of 0s stay 0s (a real drive adds random 1s
//    after about three; GCR never has them).
//  - SYNC while the last 10 bits were 1s; the byte framing is held over a
//    sync (no byte ready) and starts again with the first 0. After each 8
//    framed bits the byte is latched (data) and BYTE READY falls at the
//    first clock edge 0.6 µs or more after the 8th bit. Whether byte ready
//    reaches SO and VIA2 CA1 (SOE) is the board's business.
//  - Write mode: the read logic ignores the disk; the write clock frames a
//    byte every 8 bit cells of the selected density, with a byte ready
//    each, and what would be written is counted and dropped (the disk is
//    not changed).
//  - Stepper: the coil selected moves the head; (old + 1) mod 4 one
//    half-track inward (higher tracks), (old − 1) mod 4 outward, a change
//    by 2 does not move it. Only while the motor is on (the coils are
//    powered with it); switching the motor on pulls the head one
//    half-track to the coil then selected if it is a neighbour. Position 0
//    is track 1.0 (the stop), 2 is 2.0, the last 83 (42.5). The head settles
//    at once.
//  - Where the disk has no track at a position (a half-track of a D64, a
//    G64 offset of 0) the head reads a $55 fill of the zone's standard
//    length; with no disk in, or beyond the last position, no flux at all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emu/bus/bus.h"
#include "media/g64.h"
#include "media/gcr_track.h"

namespace vestrik::emu::c1541 {

using Ticks = std::int64_t;
inline constexpr Ticks ticks_per_cycle = 16;

class Mechanism {
public:
    static constexpr int last_position = 83;
    static constexpr std::uint8_t sync_bit = 0x80, write_protect_bit = 0x10;

    explicit Mechanism(double rpm = 300.0);

    // Puts a disk in (not owned; it must stay as it is while in: take it
    // out with nullptr before changing or freeing it) or takes it out.
    void insert(const media::G64Image *disk, bool write_protected, Cycle at);

    // VIA2 port B levels and CB2 (true = read) from cycle `at` on.
    void set_port(std::uint8_t levels, Cycle at);
    void set_read_mode(bool read, Cycle at);

    // What the electronics give VIA2 in cycle `at`.
    std::uint8_t port_inputs(Cycle at);
    std::uint8_t data(Cycle at);

    // The cycle of the next BYTE READY after everything advance() has
    // passed, looking no further than `horizon` (never when none comes by
    // then). Cheap when asked again: the look-ahead is kept.
    Cycle next_byte_ready(Cycle horizon);
    // Brings the mechanism up to `at`; a byte ready at `at` or before
    // counts as passed. A span of more than three turns is passed over in
    // whole turns without reading them (bytes_read() leaves them out).
    void advance(Cycle at);

    bool motor_on() const { return motor_; }
    bool led_on() const { return led_; }
    int position() const { return position_; } // half-tracks from track 1.0
    int zone() const { return zone_; }
    bool read_mode() const { return read_mode_; }
    // Bytes the write logic clocked out since power-on: dropped, not written.
    std::uint64_t bytes_written() const { return state_.written; }
    // Bytes framed in read mode since power-on.
    std::uint64_t bytes_read() const { return state_.framed; }

private:
    // Where each bit of the track under the head passes, over one turn.
    struct Timing {
        const media::GcrTrack *track = nullptr; // nullptr: no flux
        std::vector<Ticks> byte_start;          // size + 1 entries, the last a whole turn
        bool flux = false;                      // any 1 bit at all
        std::size_t bits() const { return track ? track->bytes.size() * 8 : 0; }
        Ticks bit_start(std::size_t bit) const;
        int bit(std::size_t index) const {
            return (track->bytes[index >> 3] >> (7 - (index & 7))) & 1;
        }
    };
    // Everything that moves with time, copied for the look-ahead.
    struct State {
        Ticks now = 0;
        // The disk under the head: the next bit to pass and where the turn
        // it belongs to began.
        std::size_t bit = 0;
        Ticks turn_start = 0;
        // The read clock and framing.
        Ticks next_sample = 0;
        bool one = false; // the next sample takes a 1
        int ones = 0;
        int framed_bits = 0;
        unsigned shifter = 0;
        std::uint8_t byte = 0;
        Cycle ready = never; // a byte ready not yet passed
        std::uint64_t framed = 0, written = 0;
    };

    // Runs the state up to tick `until`; with stop_at_byte, only until the
    // first byte is framed (true then).
    bool run(State &state, Ticks until, bool stop_at_byte) const;
    Ticks next_reversal(State &state, Ticks until) const;
    void sample(State &state) const;
    Ticks angle(const State &state, Ticks at) const;
    void place_head(State &state, Ticks at, Ticks angle) const;
    void commit(Ticks at);
    void select_track();
    void changed() { ahead_valid_ = false; }
    Ticks quarter() const { return 16 - zone_; }

    const Ticks turn_;
    const media::G64Image *disk_ = nullptr;
    bool write_protected_ = false;
    bool motor_ = false, led_ = false, read_mode_ = true;
    int coil_ = 0, position_ = 34, zone_ = 3; // track 18, where a drive usually rests
    Ticks stopped_angle_ = 0;
    Timing timing_;
    std::array<std::unique_ptr<media::GcrTrack>, 4> fills_; // $55 tracks, per zone
    State state_;
    State ahead_;
    bool ahead_valid_ = false;
};

} // namespace vestrik::emu::c1541

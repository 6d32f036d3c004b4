/*
 * Plays the disk as a sequence of events in 16 MHz ticks: flux reversals passing the head and
 * samples taken by the read or write clock. select_track() lays a track's bits out over one turn,
 * place_head() finds the next bit to pass, and run() handles whichever event is due first. state_
 * is the present; ahead_ is a copy run on towards the next byte, which advance() takes over once
 * time gets there. Changes of disk, port or mode go through commit() first, so that the time
 * already gone by is played under the old settings.
 */
#include "emu/c1541/mechanism.h"

#include <algorithm>
#include <limits>

namespace vestrik::emu::c1541 {

namespace {

constexpr Ticks no_time = std::numeric_limits<Ticks>::max();
constexpr int sync_ones = 10;
// BYTE READY falls on the first clock edge at least this long (0.6 µs)
// after the sample that completed the byte.
constexpr Ticks ready_delay = 10;

// Rounds up to a whole cycle: a sample at tick 26 is due at 36, and the next edge is tick 48, so
// the result is cycle 3.
constexpr Cycle ready_cycle(Ticks sample) {
    return static_cast<Cycle>((sample + ready_delay + ticks_per_cycle - 1) / ticks_per_cycle);
}
constexpr Ticks ticks_of(Cycle cycle) { return static_cast<Ticks>(cycle) * ticks_per_cycle; }

} // namespace

Mechanism::Mechanism(double rpm) : turn_(static_cast<Ticks>(16e6 * 60.0 / rpm + 0.5)) {
    state_.next_sample = 2 * quarter();
    select_track();
}

// Interpolates within the byte: if it runs from tick 100 to 516, bit 3 starts at 100 + 416 * 3 / 8
// = 256. Reading byte + 1 is why byte_start has one entry more than the track has bytes.
Ticks Mechanism::Timing::bit_start(std::size_t bit) const {
    const std::size_t byte = bit >> 3;
    const Ticks start = byte_start[byte];
    return start + (byte_start[byte + 1] - start) * static_cast<Ticks>(bit & 7) / 8;
}

// Rebuilds timing_ only. state_.bit still counts in the old layout, so a caller must use
// place_head() before time moves on.
void Mechanism::select_track() {
    timing_ = {};
    if (!disk_ || position_ > last_position) return;
    const auto index = static_cast<std::size_t>(position_);
    const media::GcrTrack *track = nullptr;
    if (index < disk_->positions.size() && disk_->positions[index]) {
        track = &*disk_->positions[index];
    } else {
        // A half-track takes the zone of the whole track below it: position 35 gives 35 / 2 + 1 =
        // 18. The fill is built on first use and kept, since timing_ points into it.
        const media::Zone &zone = media::zone_of_track(position_ / 2 + 1);
        auto &fill = fills_[static_cast<std::size_t>(zone.zone)];
        if (!fill) {
            fill = std::make_unique<media::GcrTrack>();
            fill->bytes.assign(static_cast<std::size_t>(zone.track_bytes), 0x55);
            fill->zones = {static_cast<std::uint8_t>(zone.zone)};
        }
        track = fill.get();
    }
    if (track->bytes.empty()) return;
    timing_.track = track;
    // Each byte takes its zone's 8 bit cells; the whole track one turn.
    const std::size_t size = track->bytes.size();
    std::vector<Ticks> nominal(size + 1, 0);
    for (std::size_t b = 0; b < size; ++b) nominal[b + 1] = nominal[b] + 8 * media::bit_cell_ticks(track->zone_at(b));
    timing_.byte_start.resize(size + 1);
    // Scaling the running sum, not each byte's length, keeps rounding errors from adding up, and
    // the last entry is exactly turn_.
    for (std::size_t b = 0; b <= size; ++b) timing_.byte_start[b] = nominal[b] * turn_ / nominal[size];
    timing_.flux = std::any_of(track->bytes.begin(), track->bytes.end(), [](std::uint8_t v) { return v != 0; });
}

// turn_start may lie after `at`, once the next bit belongs to the coming turn; the second modulo
// keeps the result in 0 to turn_ - 1.
Ticks Mechanism::angle(const State &state, Ticks at) const {
    return ((at - state.turn_start) % turn_ + turn_) % turn_;
}

void Mechanism::place_head(State &state, Ticks at, Ticks angle) const {
    state.turn_start = at - angle;
    const std::size_t bits = timing_.bits();
    std::size_t low = 0, high = bits; // the first bit starting at or after the angle
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (timing_.bit_start(middle) < angle)
            low = middle + 1;
        else
            high = middle;
    }
    // A bit that began before the angle is skipped, as its reversal has already passed. If none is
    // left in this turn, bit 0 of the next one follows.
    state.bit = low;
    if (bits && state.bit == bits) {
        state.bit = 0;
        state.turn_start += turn_;
    }
}

// Steps state.bit over 0 bits and leaves it on the bit whose start is returned. That may be a 0
// starting after `until`, which run() ignores because of its time. Without flux the bit does not
// move at all.
Ticks Mechanism::next_reversal(State &state, Ticks until) const {
    if (!motor_ || !read_mode_ || !timing_.flux) return no_time;
    const std::size_t bits = timing_.bits();
    for (;;) {
        const Ticks start = state.turn_start + timing_.bit_start(state.bit);
        if (timing_.bit(state.bit) || start > until) return start;
        if (++state.bit == bits) {
            state.bit = 0;
            state.turn_start += turn_;
        }
    }
}

bool Mechanism::run(State &state, Ticks until, bool stop_at_byte) const {
    const Ticks q = quarter();
    const std::size_t bits = timing_.bits();
    for (;;) {
        const Ticks reversal = next_reversal(state, until);
        const Ticks sample_at = state.next_sample;
        // On a tie the reversal wins and the pending sample is dropped. In zone 3 (q = 13) a
        // reversal at tick 1000 gives a 1 at 1026, then 0s at 1078 and 1130 unless another
        // reversal comes first.
        if (reversal <= sample_at && reversal <= until) {
            // A reversal restarts the clock: a 1 at count 2.
            state.one = true;
            state.next_sample = reversal + 2 * q;
            if (++state.bit == bits) {
                state.bit = 0;
                state.turn_start += turn_;
            }
            continue;
        }
        if (sample_at > until) break;
        const int bit = state.one ? 1 : 0;
        state.one = false;
        state.next_sample += 4 * q;
        bool framed = false;
        if (!read_mode_) {
            if (++state.framed_bits == 8) {
                state.framed_bits = 0;
                ++state.written;
                framed = true;
            }
        } else {
            state.shifter = (state.shifter << 1) | static_cast<unsigned>(bit);
            state.ones = bit ? state.ones + 1 : 0;
            // The tenth 1 in a row clears the count, and so does each further 1; the 0 that ends
            // the run becomes the first bit of the next byte.
            if (state.ones >= sync_ones) {
                state.framed_bits = 0;
            } else if (++state.framed_bits == 8) {
                state.framed_bits = 0;
                state.byte = static_cast<std::uint8_t>(state.shifter);
                ++state.framed;
                framed = true;
            }
        }
        if (framed) {
            state.ready = ready_cycle(sample_at);
            if (stop_at_byte) {
                state.now = sample_at;
                return true;
            }
        }
    }
    state.now = std::max(state.now, until);
    return false;
}

void Mechanism::advance(Cycle at) {
    const Ticks until = ticks_of(at);
    if (until < state_.now) return;
    // Nobody looked for more than a few turns (the drive was in its DOS):
    // whole turns go by at once, the disk and the read clock where they
    // would stand relative to each other. The byte counts leave them out.
    if (until - state_.now > 3 * turn_) {
        // Leaves between one and two turns to be run for real, so shifter, sync and framing are
        // rebuilt from the disk: a span of 3.5 turns skips 2 and runs 1.5.
        const Ticks skip = ((until - state_.now) / turn_ - 1) * turn_;
        state_.now += skip;
        state_.turn_start += skip;
        state_.next_sample += skip;
        state_.ready = never;
        ahead_valid_ = false;
    }
    // The look-ahead already went this way: start from where it stopped.
    if (ahead_valid_ && ahead_.now <= until && ahead_.now >= state_.now) {
        state_ = ahead_;
        ahead_valid_ = false;
    }
    run(state_, until, false);
    // A byte sampled by now whose edge is still to come stays pending for next_byte_ready().
    if (state_.ready <= at) state_.ready = never;
    if (ahead_valid_ && ahead_.now < state_.now) ahead_valid_ = false;
}

// A byte pending in state_ comes before anything ahead. The result can lie past the horizon, since
// the horizon bounds the sample and not the edge, and a byte found by an earlier, longer look is
// returned as it is; callers compare it with their own cycle.
Cycle Mechanism::next_byte_ready(Cycle horizon) {
    if (state_.ready != never) return state_.ready;
    if (!ahead_valid_) {
        ahead_ = state_;
        ahead_valid_ = true;
    }
    if (ahead_.ready != never) return ahead_.ready;
    const Ticks until = ticks_of(horizon);
    if (ahead_.now < until && run(ahead_, until, true)) return ahead_.ready;
    return never;
}

// Must run before any setting changes: run() uses the current motor, zone, mode and track for the
// whole span, and ahead_ was computed with them too.
void Mechanism::commit(Ticks at) {
    advance(static_cast<Cycle>(at / ticks_per_cycle));
    changed();
}

void Mechanism::insert(const media::G64Image *disk, bool write_protected, Cycle at) {
    commit(ticks_of(at));
    const Ticks t = ticks_of(at);
    // The angle carries over to the new disk, so a swap does not disturb the rotation.
    const Ticks where = motor_ ? angle(state_, t) : stopped_angle_;
    disk_ = disk;
    write_protected_ = write_protected;
    select_track();
    place_head(state_, t, where);
    if (!motor_) stopped_angle_ = where;
}

void Mechanism::set_port(std::uint8_t levels, Cycle at) {
    const Ticks t = ticks_of(at);
    const bool motor = (levels & 0x04) != 0;
    const int coil = levels & 0x03;
    const int zone = (levels >> 5) & 0x03;
    led_ = (levels & 0x08) != 0;
    if (motor == motor_ && coil == coil_ && zone == zone_) return;
    commit(t);
    Ticks where = motor_ ? angle(state_, t) : stopped_angle_;
    const int old_position = position_;
    const bool starting = motor && !motor_;
    if (!motor && motor_) stopped_angle_ = where;
    motor_ = motor;
    coil_ = coil;
    zone_ = zone;
    // The coil pulls the rotor one half-track toward itself when it is a
    // neighbour of where the head stands; opposite, it does not move.
    if (motor_) {
        // At position 34 (34 & 3 = 2) coil 3 gives 1 and moves to 35, coil 1 gives 3 and moves to
        // 33, and coil 0 gives 2 and stays. The clamps are the stops at both ends.
        const int pull = (coil_ - (position_ & 3)) & 3;
        if (pull == 1) position_ = std::min(position_ + 1, last_position);
        if (pull == 3) position_ = std::max(position_ - 1, 0);
    }
    if (position_ != old_position) select_track();
    // A new track has its own bit layout, and a disk that stood still has an outdated turn_start;
    // both need the head placed afresh. A change of zone alone only alters the sample spacing.
    if (starting || position_ != old_position) place_head(state_, t, where);
}

void Mechanism::set_read_mode(bool read, Cycle at) {
    if (read == read_mode_) return;
    const Ticks t = ticks_of(at);
    commit(t);
    read_mode_ = read;
    // The head did not follow the disk while writing: put it where the
    // disk is now.
    if (read && motor_) place_head(state_, t, angle(state_, t));
    // SYNC needs ten new 1s after a change of mode; those counted before it do not carry over.
    state_.ones = 0;
}

std::uint8_t Mechanism::port_inputs(Cycle at) {
    // Time first, then the levels: SYNC depends on the bits read up to this cycle.
    advance(at);
    std::uint8_t levels = 0xFF;
    if (read_mode_ && state_.ones >= sync_ones) levels = static_cast<std::uint8_t>(levels & ~sync_bit);
    if (write_protected_) levels = static_cast<std::uint8_t>(levels & ~write_protect_bit);
    return levels;
}

std::uint8_t Mechanism::data(Cycle at) {
    advance(at);
    return state_.byte;
}

} // namespace vestrik::emu::c1541

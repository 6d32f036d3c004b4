#include "lines/sim_lines.h"

#include <algorithm>

namespace vestrik::iec::sim {

void SimLines::drive(unsigned assert_mask, unsigned release_mask) {
    // The host cannot change a wire in the same microsecond as another
    // party did: it reacts no faster than any of them.
    // Letting time pass may bring another party's change: wait past that too.
    for (Nanoseconds earliest = bus_.last_change_by_other(Bus::host) + Bus::reaction_gap; earliest > bus_.now();
         earliest = bus_.last_change_by_other(Bus::host) + Bus::reaction_gap)
        bus_.advance(earliest);
    bus_.drive(Bus::host, assert_mask, release_mask);
    bus_.advance(bus_.now() + costs_.access);
}

Sample SimLines::read() {
    const Sample sample{bus_.wires(), bus_.now()};
    bus_.advance(bus_.now() + costs_.access);
    return sample;
}

bool SimLines::stall_now(std::uint64_t &random) {
    if (costs_.stall_every == 0 || costs_.stall_length <= 0)
        return false;
    // xorshift64*, so the same seed stalls at the same places every run.
    random ^= random >> 12;
    random ^= random << 25;
    random ^= random >> 27;
    return (random * 0x2545F4914F6CDD1Dull) % costs_.stall_every == 0;
}

WaitResult SimLines::wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace) {
    WaitResult result;
    result.largest_gap = overrun_;
    overrun_ = 0;
    if (stall_now(random_)) {
        ++stalls_;
        bus_.advance(bus_.now() + costs_.stall_length);
        result.largest_gap = std::max(result.largest_gap, costs_.stall_length);
    }
    result.met = bus_.run_until(mask, want, deadline);
    result.sample = {bus_.wires(), bus_.now()};
    bus_.advance(bus_.now() + (result.met ? costs_.reaction : costs_.access));
    return result;
}

void SimLines::hold(Nanoseconds until, Pace pace) {
    if (until > bus_.now())
        bus_.advance(until);
    if (pace == Pace::spin && stall_now(hold_random_)) {
        ++stalls_;
        bus_.advance(bus_.now() + costs_.stall_length);
        overrun_ = std::max(overrun_, costs_.stall_length);
    }
}

} // namespace vestrik::iec::sim

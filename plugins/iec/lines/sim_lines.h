// The host's side of the simulated bus as a line backend: every access
// costs a little virtual time, and a wait lets the simulated parties run
// on the host's thread until the wires show what the host waits for.
#pragma once

#include "lines/lines.h"
#include "sim/bus.h"

namespace vestrik::iec::sim {

class SimLines final : public Lines {
public:
    struct Costs {
        // One read or write of the port.
        Nanoseconds access = 200;
        // From a change of the wires to the host acting on it.
        Nanoseconds reaction = microseconds(1);
        // Host stalls, as a loaded machine has them: on average once in
        // stall_every waits (0: never), at places a generator seeded with
        // stall_seed picks, the host looks away for stall_length before it
        // starts reading, and says so in the wait's largest_gap. As often,
        // a timed hold inside a window (Pace::spin) ends that much late,
        // which the next wait's largest_gap tells too.
        unsigned stall_every = 0;
        Nanoseconds stall_length = 0;
        std::uint64_t stall_seed = 1;
    };

    SimLines(Bus &bus, Costs costs)
        : bus_(bus), costs_(costs), random_(costs.stall_seed * 0x9E3779B97F4A7C15ull + 1),
          hold_random_(costs.stall_seed * 0xD1B54A32D192ED03ull + 7) {}

    void drive(unsigned assert_mask, unsigned release_mask) override;
    unsigned driven() const override { return bus_.outputs(Bus::host); }
    Sample read() override;
    Nanoseconds now() override { return bus_.now(); }
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override;
    void hold(Nanoseconds until, Pace pace) override;
    // Virtual time: every window is kept, but for the stalls asked for.
    bool keeps_timed_windows() const override { return true; }

    Bus &bus() { return bus_; }

    std::uint64_t stalls() const { return stalls_; }

private:
    bool stall_now(std::uint64_t &random);

    Bus &bus_;
    Costs costs_;
    std::uint64_t random_;
    std::uint64_t hold_random_;
    std::uint64_t stalls_ = 0;
    Nanoseconds overrun_ = 0; // of timed holds since the last wait
};

} // namespace vestrik::iec::sim

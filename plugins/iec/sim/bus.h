// The simulated serial bus: wired-AND wires shared by the host and any
// number of simulated parties, on virtual time, run by a deterministic
// scheduler on the caller's thread.
//
// Usable from outside the plugin (test peers, a stand-in GPIO library):
//
//   vestrik::iec::sim::Bus bus;
//   bus.attach(my_party);                       // parties are not owned
//   bus.drive(Bus::host, line_atn, 0);          // the host pulls ATN now
//   bus.run_until(line_data, line_data, bus.now() + milliseconds(1));
//   unsigned wires = bus.wires();               // asserted lines
//   bus.advance(bus.now() + microseconds(70));  // let 70 µs pass
//
// Rules of the model:
//  - Each party (the host is party 0) has its own output per line; a wire
//    reads asserted when any party asserts it.
//  - Virtual time moves only in advance()/run_until(); parties act only at
//    the wake times they asked for, in time order (ties: lower party id
//    first), so the same calls give the same wires every run.
//  - A reaction takes time: a party is woken no sooner than reaction_gap
//    after another party changed a wire, so no two parties change the wires
//    within the same microsecond (collisions() counts any that still do).
#pragma once

#include <cstdint>
#include <vector>

#include "lines/lines.h"

namespace vestrik::iec::sim {

class Bus;

// A simulated device: an event-driven state machine.
class Party {
public:
    virtual ~Party() = default;
    // A wake time asked for with Bus::schedule() has come; timer tells which
    // of the party's timers. The party may drive its lines and reschedule.
    virtual void wake(Bus &bus, int timer) = 0;
    // The wires have just changed (by anyone, this party included). The
    // party must not drive lines from here, only (re)schedule its timers.
    virtual void wires_changed(Bus &bus, unsigned before, unsigned after) = 0;
};

class Bus {
public:
    using Id = int;
    static constexpr Id host = 0;
    static constexpr int timers_per_party = 3;
    // Two parties' wire changes are at least this far apart.
    static constexpr Nanoseconds reaction_gap = microseconds(1);

    Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // Adds a party; the bus keeps a reference, the caller keeps it alive
    // for as long as the bus runs. Returns its id (1, 2, ...).
    Id attach(Party &party);

    Nanoseconds now() const { return now_; }
    unsigned wires() const { return wires_; }
    unsigned outputs(Id who) const { return outputs_[static_cast<std::size_t>(who)]; }

    // Changes the outputs of a party at the current time.
    void drive(Id who, unsigned assert_mask, unsigned release_mask);

    // Wakes the party's timer at `at` (no sooner than now); replaces what
    // that timer had. cancel() stops it.
    void schedule(Id who, int timer, Nanoseconds at);
    void cancel(Id who, int timer);
    bool scheduled(Id who, int timer) const;

    // Runs every wake up to and including `until`, then sets the clock there.
    void advance(Nanoseconds until);
    // Runs wakes until (wires & mask) == (want & mask) or the clock reaches
    // deadline. The clock stays at the instant the condition first held.
    bool run_until(unsigned mask, unsigned want, Nanoseconds deadline);

    // The time of the last wire change made by anyone but `who` (or a large
    // negative number): the host waits past it before it drives.
    Nanoseconds last_change_by_other(Id who) const;

    void observe(WireObserver *observer) { observer_ = observer; }
    std::uint64_t collisions() const { return collisions_; }
    std::uint64_t changes() const { return changes_; }

private:
    static constexpr Nanoseconds never = INT64_MAX;
    bool step(Nanoseconds limit);
    void recompute();

    Nanoseconds now_ = 0;
    unsigned wires_ = 0;
    std::vector<Party *> parties_{nullptr};
    std::vector<unsigned> outputs_{0};
    std::vector<Nanoseconds> wakes_; // timers_per_party per party
    Nanoseconds last_change_ = INT64_MIN / 2;
    Id last_changer_ = -1;
    Nanoseconds previous_change_ = INT64_MIN / 2; // by a party other than last_changer_
    WireObserver *observer_ = nullptr;
    std::uint64_t collisions_ = 0;
    std::uint64_t changes_ = 0;
};

} // namespace vestrik::iec::sim

// The simulated serial bus: wired-AND wires shared by the host and any
// number of devices (sim/device.h), on virtual time, run by a deterministic
// scheduler on the caller's thread.
//
// Usable from outside the plugin (test peers, a stand-in GPIO library):
//
//   vestrik::iec::sim::Bus bus;
//   bus.attach(my_device);                      // devices are not owned
//   bus.drive(Bus::host, line_atn, 0);          // the host pulls ATN now
//   bus.run_until(line_data, line_data, bus.now() + milliseconds(1));
//   unsigned wires = bus.wires();               // asserted lines
//   bus.advance(bus.now() + microseconds(70));  // let 70 µs pass
//
// Rules of the model:
//  - Each party (the host is party 0, devices 1, 2, ...) has its own output
//    per line; a wire reads asserted when any party asserts it.
//  - Virtual time moves only in advance()/run_until(); devices run in the
//    order the device contract gives (time, then id), so the same calls
//    give the same wires every run.
//  - A reaction takes time: the host and the event-driven devices never
//    change a wire within reaction_gap of another party's change, so their
//    edges never coincide (collisions() counts any that still do). Firmware
//    in lockstep keeps its own timing and is not held to this.
#pragma once

#include <cstdint>
#include <vector>

#include "lines/lines.h"
#include "sim/device.h"

namespace vestrik::iec::sim {

class Bus {
public:
    using Id = DeviceId;
    static constexpr Id host = 0;
    static constexpr Nanoseconds never = INT64_MAX;
    // Two reacting parties' wire changes are at least this far apart.
    static constexpr Nanoseconds reaction_gap = microseconds(1);

    Bus() = default;
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // Adds a device; the bus keeps a reference, the caller keeps it alive
    // for as long as the bus runs. Returns its id (1, 2, ...), which the
    // device also gets through Device::joined().
    Id attach(Device &device);

    Nanoseconds now() const { return now_; }
    unsigned wires() const { return wires_; }
    unsigned outputs(Id who) const { return outputs_[static_cast<std::size_t>(who)]; }
    // What everyone but `who` pulls: the wires as `who` would read them
    // with its own outputs released.
    unsigned outputs_of_others(Id who) const;

    // Changes the outputs of a party at the current time.
    void drive(Id who, unsigned assert_mask, unsigned release_mask);
    // From inside Device::run_until(): moves the clock forward to `at` (no
    // further than the limit the device was given) and changes the
    // device's outputs there.
    void drive_at(Id who, Nanoseconds at, unsigned assert_mask, unsigned release_mask);

    // Runs the devices up to and including `until`, then sets the clock there.
    void advance(Nanoseconds until);
    // Runs the devices until (wires & mask) == (want & mask) or the clock
    // reaches deadline. The clock stays at the instant the condition first
    // held.
    bool run_until(unsigned mask, unsigned want, Nanoseconds deadline);

    // The time of the last wire change made by anyone but `who` (or a large
    // negative number): a reacting party waits past it before it drives.
    Nanoseconds last_change_by_other(Id who) const {
        return last_changer_ == who ? previous_change_ : last_change_;
    }

    void observe(WireObserver *observer) { observer_ = observer; }
    WireObserver *observer() const { return observer_; }
    std::uint64_t collisions() const { return collisions_; }
    std::uint64_t changes() const { return changes_; }

private:
    // Runs the device that may change the wires first, if it may do so no
    // later than limit; false when none may.
    bool step(Nanoseconds limit);
    bool keeps_gap(Id who) const { return who == host || devices_[static_cast<std::size_t>(who)]->keeps_reaction_gap(); }

    Nanoseconds now_ = 0;
    unsigned wires_ = 0;
    std::vector<Device *> devices_{nullptr};
    std::vector<unsigned> outputs_{0};
    Nanoseconds last_change_ = INT64_MIN / 2;
    Id last_changer_ = -1;
    Nanoseconds previous_change_ = INT64_MIN / 2; // by a party other than last_changer_
    WireObserver *observer_ = nullptr;
    std::uint64_t collisions_ = 0;
    std::uint64_t changes_ = 0;
};

} // namespace vestrik::iec::sim

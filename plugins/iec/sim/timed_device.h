// An event-driven device on the simulated bus: a state machine that asks
// to be woken at times of its own choosing (a few timers) and hears of every
// change of the wires. It keeps the bus's reaction rule itself: a wake that
// falls within Bus::reaction_gap of another party's change comes that much
// later, as a real chip's poll loop would notice the change only at its
// next look. The simulated 1541 is one; tests make small ones (a party that
// holds a line, one that counts edges).
#pragma once

#include <array>

#include "sim/bus.h"
#include "sim/device.h"

namespace vestrik::iec::sim {

class TimedDevice : public Device {
public:
    static constexpr int timers = 4;

    // A wake time asked for with schedule() has come; timer tells which.
    // The device may drive its lines (Bus::drive, at the bus's clock) and
    // reschedule.
    virtual void wake(Bus &bus, int timer) = 0;
    // The wires have just changed (by anyone, this device included). The
    // device must not drive lines from here, only (re)schedule its timers.
    virtual void wires_changed(Bus &bus, unsigned before, unsigned after) = 0;

    // Wakes the timer at `at` (no sooner than the bus's clock); replaces
    // what that timer had. cancel() stops it. Only once joined to a bus.
    void schedule(int timer, Nanoseconds at);
    void cancel(int timer) { wakes_[static_cast<std::size_t>(timer)] = Bus::never; }
    bool scheduled(int timer) const { return wakes_[static_cast<std::size_t>(timer)] != Bus::never; }

    Bus *bus() const { return bus_; }
    DeviceId id() const { return id_; }

    // The device contract, over the timers.
    void joined(Bus &bus, DeviceId id) override {
        bus_ = &bus;
        id_ = id;
    }
    Nanoseconds next_change() const override;
    void run_until(Bus &bus, Nanoseconds limit) override;
    void lines_changed(Bus &bus, DeviceId by, unsigned before, unsigned after) override;
    bool keeps_reaction_gap() const override { return true; }

protected:
    Bus *bus_ = nullptr;
    DeviceId id_ = 0;

private:
    // The timer due first, and when it may act under the reaction rule.
    std::size_t earliest(Nanoseconds *at) const;

    std::array<Nanoseconds, timers> wakes_{Bus::never, Bus::never, Bus::never, Bus::never};
};

} // namespace vestrik::iec::sim

/*
 * Keeps one wake time per timer, reports the earliest to the bus as the next change, and fires at
 * most one timer per run.
 */
#include "sim/timed_device.h"

namespace vestrik::iec::sim {

void TimedDevice::schedule(int timer, Nanoseconds at) {
    wakes_[static_cast<std::size_t>(timer)] = at < bus_->now() ? bus_->now() : at;
}

std::size_t TimedDevice::earliest(Nanoseconds *at) const {
    // Nobody reacts within the same microsecond as another party's change.
    const Nanoseconds allowed = bus_ ? bus_->last_change_by_other(id_) + Bus::reaction_gap : Bus::never;
    // The index past the last timer means none is pending.
    std::size_t best = wakes_.size();
    *at = Bus::never;
    for (std::size_t timer = 0; timer < wakes_.size(); ++timer) {
        if (wakes_[timer] == Bus::never)
            continue;
        const Nanoseconds when = wakes_[timer] < allowed ? allowed : wakes_[timer];
        // Strict, so timers held back to the same moment fire lowest index first: wakes at 300 and
        // 100 with the gap ending at 500 run timer 0 before timer 1.
        if (when < *at) {
            *at = when;
            best = timer;
        }
    }
    return best;
}

Nanoseconds TimedDevice::next_change() const {
    Nanoseconds at = Bus::never;
    earliest(&at);
    return at;
}

void TimedDevice::run_until(Bus &bus, Nanoseconds limit) {
    Nanoseconds at = Bus::never;
    const std::size_t timer = earliest(&at);
    if (timer == wakes_.size() || at > limit || at > bus.now())
        return; // not due: the bus moves its clock to next_change() first
    // Cleared before the call, so a new time that wake() schedules for this timer survives.
    wakes_[timer] = Bus::never;
    wake(bus, static_cast<int>(timer));
}

void TimedDevice::lines_changed(Bus &bus, DeviceId, unsigned before, unsigned after) {
    if (before != after)
        wires_changed(bus, before, after);
}

} // namespace vestrik::iec::sim

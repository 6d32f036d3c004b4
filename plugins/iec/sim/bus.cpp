/*
 * Combines every party's outputs into the wires and carries virtual time from one possible device
 * change to the next. advance() and run_until() repeat step(), which runs the earliest device;
 * that device answers through drive_at(), and drive() recomputes the wires and tells the devices.
 * Slot 0 belongs to the host and has no device, so device loops start at 1.
 */
#include "sim/bus.h"

namespace vestrik::iec::sim {

Bus::Id Bus::attach(Device &device) {
    devices_.push_back(&device);
    outputs_.push_back(0);
    const Id id = static_cast<Id>(devices_.size() - 1);
    device.joined(*this, id);
    return id;
}

unsigned Bus::outputs_of_others(Id who) const {
    unsigned wires = 0;
    for (std::size_t id = 0; id < outputs_.size(); ++id)
        if (static_cast<Id>(id) != who)
            wires |= outputs_[id];
    return wires;
}

void Bus::drive(Id who, unsigned assert_mask, unsigned release_mask) {
    auto &output = outputs_[static_cast<std::size_t>(who)];
    const unsigned was = output;
    // Release wins when a line is in both masks.
    output = ((output | assert_mask) & ~release_mask) & all_lines;
    if (output == was)
        return;
    unsigned wires = 0;
    for (unsigned o : outputs_)
        wires |= o;
    if (wires == wires_) {
        // A wire another party holds too: no edge, but a device that keeps
        // its own copy of everyone else's outputs must know.
        for (std::size_t id = 1; id < devices_.size(); ++id)
            devices_[id]->lines_changed(*this, who, wires_, wires_);
        return;
    }
    if (keeps_gap(who) && last_change_by_other(who) > now_ - reaction_gap)
        ++collisions_;
    // previous_change_ keeps the latest change by a different party: with the host at 100 and
    // device 1 at 400 and 700, device 1 is measured against 100, the host against 700.
    if (who != last_changer_) {
        previous_change_ = last_change_;
        last_changer_ = who;
    }
    last_change_ = now_;
    ++changes_;
    const unsigned before = wires_;
    wires_ = wires;
    if (observer_)
        observer_->wires_changed(now_, wires_);
    for (std::size_t id = 1; id < devices_.size(); ++id)
        devices_[id]->lines_changed(*this, who, before, wires_);
}

void Bus::drive_at(Id who, Nanoseconds at, unsigned assert_mask, unsigned release_mask) {
    if (at > now_)
        now_ = at;
    drive(who, assert_mask, release_mask);
}

bool Bus::step(Nanoseconds limit) {
    // The earliest device and the earliest of the others: the first may run
    // up to the second's time, since nothing else moves a wire before it.
    std::size_t first = 0;
    Nanoseconds first_at = never;
    Nanoseconds second_at = never;
    for (std::size_t id = 1; id < devices_.size(); ++id) {
        const Nanoseconds at = devices_[id]->next_change();
        // The strict comparison leaves a tie to the lower id: answers of 500, 300 and 300 pick
        // device 2, with a limit of 300.
        if (at < first_at) {
            second_at = first_at;
            first_at = at;
            first = id;
        } else if (at < second_at) {
            second_at = at;
        }
    }
    if (first == 0 || first_at > limit)
        return false;
    if (first_at > now_)
        now_ = first_at;
    devices_[first]->run_until(*this, second_at < limit ? second_at : limit);
    return true;
}

void Bus::advance(Nanoseconds until) {
    while (step(until)) {
    }
    if (until > now_)
        now_ = until;
}

bool Bus::run_until(unsigned mask, unsigned want, Nanoseconds deadline) {
    // A condition that already holds returns without moving the clock, and a change at the
    // deadline itself still counts.
    while ((wires_ & mask) != (want & mask)) {
        if (!step(deadline)) {
            if (deadline > now_)
                now_ = deadline;
            return false;
        }
    }
    return true;
}

} // namespace vestrik::iec::sim

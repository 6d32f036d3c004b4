#include "sim/bus.h"

namespace vestrik::iec::sim {

Bus::Bus() : wakes_(timers_per_party, never) {}

Bus::Id Bus::attach(Party &party) {
    parties_.push_back(&party);
    outputs_.push_back(0);
    wakes_.insert(wakes_.end(), timers_per_party, never);
    return static_cast<Id>(parties_.size() - 1);
}

Nanoseconds Bus::last_change_by_other(Id who) const {
    return last_changer_ == who ? previous_change_ : last_change_;
}

void Bus::drive(Id who, unsigned assert_mask, unsigned release_mask) {
    auto &output = outputs_[static_cast<std::size_t>(who)];
    output = ((output | assert_mask) & ~release_mask) & all_lines;
    unsigned wires = 0;
    for (unsigned o : outputs_)
        wires |= o;
    if (wires == wires_)
        return;
    if (last_change_by_other(who) > now_ - reaction_gap)
        ++collisions_;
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
    for (std::size_t id = 1; id < parties_.size(); ++id)
        parties_[id]->wires_changed(*this, before, wires_);
}

void Bus::schedule(Id who, int timer, Nanoseconds at) {
    wakes_[static_cast<std::size_t>(who) * timers_per_party + static_cast<std::size_t>(timer)] = at < now_ ? now_ : at;
}

void Bus::cancel(Id who, int timer) {
    wakes_[static_cast<std::size_t>(who) * timers_per_party + static_cast<std::size_t>(timer)] = never;
}

bool Bus::scheduled(Id who, int timer) const {
    return wakes_[static_cast<std::size_t>(who) * timers_per_party + static_cast<std::size_t>(timer)] != never;
}

// Runs the earliest wake due no later than limit; false when there is none.
bool Bus::step(Nanoseconds limit) {
    std::size_t best = wakes_.size();
    Nanoseconds when = never;
    for (std::size_t slot = timers_per_party; slot < wakes_.size(); ++slot)
        if (wakes_[slot] < when) {
            when = wakes_[slot];
            best = slot;
        }
    if (best == wakes_.size() || when > limit)
        return false;
    const Id who = static_cast<Id>(best / timers_per_party);
    const int timer = static_cast<int>(best % timers_per_party);
    if (when > now_)
        now_ = when;
    // Nobody reacts within the same microsecond as another party's change.
    const Nanoseconds earliest = last_change_by_other(who) + reaction_gap;
    if (earliest > now_) {
        wakes_[best] = earliest;
        return true;
    }
    wakes_[best] = never;
    parties_[static_cast<std::size_t>(who)]->wake(*this, timer);
    return true;
}

void Bus::advance(Nanoseconds until) {
    while (step(until)) {
    }
    if (until > now_)
        now_ = until;
}

bool Bus::run_until(unsigned mask, unsigned want, Nanoseconds deadline) {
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

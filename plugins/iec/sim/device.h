// The device contract of the simulated bus: what a device model implements
// to sit on the wires beside the host and the other devices. An
// event-driven model (the simulated 1541, sim/timed_device.h), a firmware
// running on a simulated microcontroller in lockstep (sim/devices/avr/), or
// a CPU model stepping a drive's own ROM all fit it.
//
// Time is the bus's virtual time in nanoseconds (lines/lines.h), fine enough
// for an 8 MHz AVR's 125 ns cycle and a 1 MHz 6502's 1000 ns alike. It only
// moves forward, and it only moves inside Bus::advance() and
// Bus::run_until(), on the caller's thread.
//
// How the bus runs its devices (sim/bus.cpp):
//  1. It asks every device for next_change(): the earliest time at which the
//     device may change its outputs if the wires stay as they are.
//  2. It takes the device with the earliest answer (ties: the lower id),
//     moves its clock there, and calls run_until(limit) on it, where limit is
//     the earliest answer of every other device (or the time the host asked
//     for, if sooner). Nothing else can change the wires before limit, so
//     the device may run freely up to it.
//  3. The device changes its outputs, if at all, through Bus::drive_at()
//     at times it chooses between the clock and limit, and returns right
//     after its first change (changes at one and the same instant count as
//     one). Every device (the changer too) then hears of the change through
//     lines_changed() before anyone runs past it.
//  4. Repeat.
// A device that cannot look ahead (a CPU model: any instruction may write a
// port) answers with its own time plus the shortest time in which it could
// change an output (one instruction); two such devices then run in small
// steps, one behind the other, which is exact but slower.
//
// Determinism: the bus calls devices in a fixed order (time, then id), so
// the same inputs give the same wires every run. A device must not depend on
// anything but its inputs (no wall clock, no unseeded random numbers).
#pragma once

#include <cstdint>

#include "lines/lines.h"

namespace vestrik::iec::sim {

class Bus;
using DeviceId = int;

class Device {
public:
    virtual ~Device() = default;

    // Called once by Bus::attach() with the id the device drives under.
    virtual void joined(Bus &bus, DeviceId id) = 0;

    // The earliest time at which the device may change its outputs while
    // the wires stay as they are; Bus::never when it only waits for the
    // wires to change. Times before the bus's clock count as the clock.
    // Called often: keep it cheap, and free of side effects.
    virtual Nanoseconds next_change() const = 0;

    // Runs the device until `limit` at most (limit ≥ next_change(), and the
    // bus's clock is at next_change() or later). The device may change its
    // outputs with Bus::drive_at(), at non-decreasing times between the
    // bus's clock and limit, and returns right after its first change. A
    // device that must finish a step past limit (a CPU ending an
    // instruction) may do so, but then changes nothing past limit now: it
    // answers next_change() with the time of that change and makes it when
    // it is run again.
    virtual void run_until(Bus &bus, Nanoseconds limit) = 0;

    // A party's outputs changed at the bus's clock: `by` (Bus::host or a
    // device, this one included). Called in id order on every device at
    // every change; before and after are the wires, equal when the line
    // was held by another party already (no edge on the wire, but what
    // everyone else pulls has changed). The device reads what it needs
    // (Bus::wires(), Bus::outputs_of_others()) but must not drive from here.
    virtual void lines_changed(Bus &bus, DeviceId by, unsigned before, unsigned after) = 0;

    // Whether the device keeps the bus's reaction rule: it never changes a
    // wire within Bus::reaction_gap of another party's change, as the host
    // and the event-driven models do. Firmware on a simulated chip reacts
    // when its code does and answers false; its edges are then not counted
    // as collisions (Bus::collisions()).
    virtual bool keeps_reaction_gap() const { return false; }
};

} // namespace vestrik::iec::sim

// The host's side of the simulated bus as a line backend: every access
// costs a little virtual time, and a wait lets the simulated parties run
// on the host's thread until the wires show what the host waits for.
#pragma once

#include "lines.h"
#include "sim_bus.h"

namespace vestrik::iec::sim {

class SimLines final : public Lines {
public:
    struct Costs {
        // One read or write of the port.
        Nanoseconds access = 200;
        // From a change of the wires to the host acting on it.
        Nanoseconds reaction = microseconds(1);
    };

    SimLines(Bus &bus, Costs costs) : bus_(bus), costs_(costs) {}

    void drive(unsigned assert_mask, unsigned release_mask) override;
    unsigned driven() const override { return bus_.outputs(Bus::host); }
    Sample read() override;
    Nanoseconds now() override { return bus_.now(); }
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override;
    void hold(Nanoseconds until, Pace pace) override;

    Bus &bus() { return bus_; }

private:
    Bus &bus_;
    Costs costs_;
};

} // namespace vestrik::iec::sim

// lines=sim: the simulated bus with one or more simulated 1541s on it, each
// in front of a virtual drive's DOS, as one line backend.
//
// Keys of the [iec] section:
//   devices=8,9      the drives on the bus (default: device=, else 8)
//   image=, model=, readonly=, cable=   as for the virtual drive, for the
//                    first drive; imageN=, modelN=, readonlyN= for drive N
//                    (model= and readonly= also apply to the others); an
//                    image named by the adapter text is the first drive's
//   faults=          wire faults of the first drive (faultsN= for drive N):
//                    absent, stop:N, reset:N, stuck-clk:N, stuck-data:N,
//                    slow:US, jitter:US, seed:N
//   host-stalls=     the host looks away now and then, as on a loaded
//                    machine: every:N (on average once in N waits),
//                    length:US, seed:S
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/backends.h"
#include "sim/bus.h"
#include "sim/devices/dos1541/drive.h"
#include "lines/sim_lines.h"

namespace vestrik::iec::sim {

class SimBackend final : public Lines {
public:
    explicit SimBackend(SimLines::Costs costs = {}) : lines_(bus_, costs) {}

    // Adds a drive (before the host first uses the lines).
    SimDrive &add(dos::DriveSettings settings, WireFaults faults);
    void describe_as(std::string text) { description_ = std::move(text); }

    void drive(unsigned assert_mask, unsigned release_mask) override { lines_.drive(assert_mask, release_mask); }
    unsigned driven() const override { return lines_.driven(); }
    Sample read() override { return lines_.read(); }
    Nanoseconds now() override { return lines_.now(); }
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override {
        return lines_.wait(mask, want, deadline, pace);
    }
    void hold(Nanoseconds until, Pace pace) override { lines_.hold(until, pace); }
    std::string describe() const override { return description_; }

    Bus &bus() { return bus_; }
    SimLines &lines() { return lines_; }
    std::vector<std::unique_ptr<SimDrive>> &drives() { return drives_; }

private:
    Bus bus_;
    SimLines lines_;
    std::vector<std::unique_ptr<SimDrive>> drives_;
    std::string description_;
};

} // namespace vestrik::iec::sim

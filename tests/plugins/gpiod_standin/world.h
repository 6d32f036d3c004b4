// The simulated hardware behind the stand-in's chip: the chip's pins as the
// kernel keeps them, the interface board that turns pin levels into pulled
// or released wires, the simulated bus with its drives, and the faults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "sim/bus.h"
#include "sim/timed_device.h"
#include "sim/trace.h"

namespace vestrik::gpiod_standin {

struct Pin {
    bool requested = false;
    bool output = false;
    bool open_drain = false;
    int value = -1;            // last written; the chip keeps it after release
    std::string consumer;
};

class World {
public:
    // nullptr with the reason when the configuration cannot be used.
    static std::unique_ptr<World> create(std::string *reason);
    ~World();

    const Board &board() const { return board_; }
    Pin &pin(unsigned offset) { return pins_[offset]; }

    // The host's accesses. Each costs virtual time; a look at the lines
    // that follows looks which found nothing new lets time run faster (see
    // poll_step). A look is one get-values call per request the host
    // reads: a call for pins already read in this look begins the next.
    int read_pin(unsigned offset) const;
    void read_begins(std::uint64_t offsets);
    void read_ends();
    void pins_written();
    // A set-values call of the host (the stall_write fault counts these).
    void host_wrote();

    // Called when the pins' request or direction changed without a write.
    void pins_reconfigured() { pins_written(); }

    Nanoseconds now() const { return bus_->now(); }
    void pause_until(Nanoseconds until);
    unsigned wires() const { return bus_->wires(); }
    unsigned host_pulls() const { return bus_->outputs(iec::sim::Bus::host); }
    void probe(unsigned assert_mask, unsigned release_mask);

    std::string tuning_log;

private:
    World() = default;
    class Watcher;
    class Probe;
    unsigned pulled_by_host() const;
    // How each pin reads, worked out once from the board.
    struct Reading {
        enum Kind { own_value, input, shared } kind = own_value;
        unsigned mask = 0;
        bool invert = false;
    };
    std::vector<Reading> readings_;
    void mirror();
    void host_drive(unsigned pulls);

    Board board_;
    std::vector<Pin> pins_;
    // The simulated bus with its drives, made as lines=sim makes it from the
    // same keys; the stand-in is the host party on its bus.
    std::unique_ptr<iec::Lines> simulation_;
    iec::sim::Bus *bus_ = nullptr;
    std::unique_ptr<iec::VcdTrace> trace_;
    std::vector<std::unique_ptr<iec::sim::TimedDevice>> parties_;
    Watcher *watcher_ = nullptr;
    Probe *probe_ = nullptr;
    iec::sim::Bus::Id probe_id_ = 0;

    Nanoseconds step_;
    std::uint64_t look_ = 0; // the pins read in the present look
    std::uint64_t seen_changes_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t writes_ = 0;
    std::size_t next_signal_ = 0;

    // The state file, mapped, so that what it shows survives any end of
    // the process, as a real chip's lines keep their values.
    char *mirror_ = nullptr;
    std::size_t mirror_size_ = 0;
};

// The world of this process, made at the first chip open.
World *world();
// The world, made from the configuration when there is none yet; nullptr
// with the reason when the configuration cannot be used.
World *ensure_world(std::string *reason);
void forget_world();

} // namespace vestrik::gpiod_standin

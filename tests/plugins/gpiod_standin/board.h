// What the stand-in pretends is attached: one GPIO chip, an interface board
// between its lines and the bus (same keys and meaning as the backend's
// lines=gpio settings: which line carries which wire, how it inverts), the
// drives on the bus, and the faults to inject. Read from the section
// [gpiod_standin] of the configuration file.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lines/gpio/settings.h"
#include "lines/lines.h"

namespace vestrik::gpiod_standin {

using iec::Nanoseconds;

struct Board {
    iec::gpio::Settings wiring;      // chip name, wire offsets, inversion
    std::string label = "vestrik-standin";
    unsigned line_count = 32;
    std::map<unsigned, std::string> busy; // offset -> the consumer holding it
    bool denied = false;             // opening the chip is not permitted
    bool tuning_allowed = false;     // memory locking, pinning, FIFO succeed
    int isolated_cpu = -1;           // the CPU booted with isolcpus= (-1: none)

    // How the host's accesses spend virtual time.
    Nanoseconds read_cost = iec::microseconds(1);
    Nanoseconds write_cost = iec::microseconds(1);
    // Reads that find nothing new let time run faster, up to this step
    // between two reads: a host polling that often, which is still well
    // inside the shortest talker phase.
    Nanoseconds poll_step = iec::microseconds(20);

    // After the device's stall_edge-th release of CLK (counted from the
    // chip's opening), the host's next read comes stall_length late.
    unsigned stall_edge = 0;
    Nanoseconds stall_length = 0;
    // Right after the host's stall_write-th write of its lines (counted
    // from the chip's opening), it is away for stall_write_length.
    std::uint64_t stall_write = 0;
    Nanoseconds stall_write_length = 0;

    // Wiring faults of the board, as the host's reads see the wires: pairs
    // of wires that touch (either pulled reads both pulled), and wires that
    // read pulled (low) or released (high) whatever anyone does.
    std::vector<unsigned> shorts; // each the mask of the two wires
    unsigned stuck_low = 0;
    unsigned stuck_high = 0;

    // Signals raised from inside the host's reads: (read number, signal).
    std::vector<std::pair<std::uint64_t, int>> signals;

    std::string state_path;          // a file that mirrors the pins
};

// nullopt with the reason when a value cannot be used.
std::optional<Board> parse_board(const iec::gpio::Lookup &lookup, std::string *reason);

} // namespace vestrik::gpiod_standin

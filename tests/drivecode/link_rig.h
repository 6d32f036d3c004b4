// A 6502 and the bus VIA of a 1541 (the chip models of emu/) with 2 KB of
// RAM, wired to the serial bus lines the way the drive wires them (the
// inverters and the ATN-acknowledge gate), and the host's side of those
// lines as drivecode::Lines, in lockstep with the processor: for the link
// routines of the drive programs and the host's side of the link, without
// a disk. VIA2 is there only so the programs' start and end find its
// registers (its port B reads SYNC off, the motor on).
//
// Time: the host's clock and the processor's cycles (1 µs) share one
// timeline. The processor runs until it has reached the host's time; a
// change the host makes while an instruction still runs takes effect when
// it ends (the host is at most one instruction late, which the link allows);
// the drive's changes are known to the cycle.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "drivecode/lines.h"
#include "emu/m6502/m6502.h"
#include "emu/m6522/m6522.h"

namespace vestrik::drivecode::testing {

class LinkRig final : public emu::Bus, public drivecode::Lines {
  public:
    static constexpr std::uint16_t dos_loop = 0x0200; // where RTS from the program lands

    LinkRig() : cpu_(*this), via1_(bus_pins_), via2_(disk_pins_) {
        // As the DOS leaves them.
        via1_.write(emu::M6522::ddr_b, 0x1A, 0);
        via1_.write(emu::M6522::port_b, 0x00, 0);
        via2_.write(emu::M6522::ddr_b, 0x6F, 0);
        via2_.write(emu::M6522::port_b, 0x04, 0); // motor on: no spin-up wait
    }

    // Loads code at address, makes RTS from it return to dos_loop, and
    // starts it (as M-E does).
    void start(std::uint16_t address, std::span<const std::uint8_t> code) {
        std::copy(code.begin(), code.end(), ram_.begin() + address);
        ram_[dos_loop] = 0x4C; // JMP dos_loop
        ram_[dos_loop + 1] = dos_loop & 0xFF;
        ram_[dos_loop + 2] = dos_loop >> 8;
        emu::M6502::Registers r = cpu_.registers();
        r.s = 0x45;
        ram_[0x100 + r.s--] = (dos_loop - 1) >> 8;
        ram_[0x100 + r.s--] = (dos_loop - 1) & 0xFF;
        r.pc = address;
        r.p = emu::M6502::flag_u; // I clear, as after M-E
        cpu_.set_registers(r);
    }

    // Back in the "DOS": the program returned.
    bool returned() const { return cpu_.registers().pc >= dos_loop && cpu_.registers().pc < dos_loop + 3; }
    // Stopped at an opcode outside RAM (a jump into ROM).
    bool left_ram() const { return left_ram_; }
    std::uint8_t &ram(std::uint16_t address) { return ram_[address & 0x7FF]; }

    // The cycle of every store to $1800 (VIA1 port B), for timing checks.
    const std::vector<std::pair<emu::Cycle, std::uint8_t>> &stores() const { return stores_; }
    // Forgets the stores and edges so far.
    void clear_records() {
        stores_.clear();
        atn_edges_.clear();
    }
    std::uint16_t pc() const { return cpu_.registers().pc; }
    // Host edges of ATN: time (ns) and level.
    const std::vector<std::pair<Nanoseconds, bool>> &atn_edges() const { return atn_edges_; }

    // Something the host side cannot see coming: called with the time
    // before every read (a line that sticks, a glitch).
    std::function<int(Nanoseconds, int)> fault;

    // drivecode::Lines
    Nanoseconds now() override { return host_time_; }
    int read() override {
        host_time_ += read_cost;
        run_to(host_time_);
        int lines = lines_at(host_time_);
        if (fault)
            lines = fault(host_time_, lines);
        return lines;
    }
    void drive(int assert_mask, int release_mask) override {
        host_time_ += write_cost;
        run_to(host_time_);
        // The change lands where the processor is: at its cycle.
        const Nanoseconds at = std::max<Nanoseconds>(host_time_, cycle_time());
        host_time_ = at;
        const int before = host_;
        host_ = (host_ | assert_mask) & ~release_mask;
        if ((before ^ host_) & atn_line) {
            atn_edges_.emplace_back(at, (host_ & atn_line) != 0);
            via1_.set_ca1((host_ & atn_line) != 0, cpu_.cycles());
        }
        host_changes_.emplace_back(cpu_.cycles(), host_);
    }
    int wait_until(int mask, int state, Nanoseconds deadline) override {
        for (;;) {
            const int lines = read();
            if ((mask != 0 && (lines & mask) == state) || host_time_ >= deadline)
                return lines;
            // Let time pass in steps of about an instruction.
            host_time_ = std::min(deadline, host_time_ + 2000);
        }
    }

    // Lets the drive run by itself for a while (the host away).
    void pass(Nanoseconds span) {
        host_time_ += span;
        run_to(host_time_);
    }

    Nanoseconds read_cost = 200;
    Nanoseconds write_cost = 200;

    // emu::Bus
    std::uint8_t read(std::uint16_t address) override {
        if (address < 0x2000 && address >= 0x1800) {
            if (address < 0x1C00)
                return via1_.read(address & 15, cpu_.cycles());
            return via2_.read(address & 15, cpu_.cycles());
        }
        return address < 0x0800 ? ram_[address] : 0xFF;
    }
    void write(std::uint16_t address, std::uint8_t value) override {
        if (address < 0x2000 && address >= 0x1800) {
            if (address < 0x1C00) {
                if ((address & 15) == emu::M6522::port_b)
                    stores_.emplace_back(cpu_.cycles(), value);
                via1_.write(address & 15, value, cpu_.cycles());
            } else {
                via2_.write(address & 15, value, cpu_.cycles());
            }
            return;
        }
        if (address < 0x0800)
            ram_[address] = value;
    }
    int fetch(std::uint16_t address) override {
        if (address >= 0x0800) {
            left_ram_ = true;
            return stop;
        }
        return ram_[address];
    }

  private:
    // VIA1 port B as the board wires it: bit 0 DATA in, 2 CLK in, 7 ATN in
    // (1 = asserted), 5-6 the address jumpers (closed: device 8).
    class BusPins final : public emu::M6522::Pins {
      public:
        explicit BusPins(LinkRig &rig) : rig_(rig) {}
        std::uint8_t port_b_input() override {
            const int lines = rig_.lines_now();
            return static_cast<std::uint8_t>((lines & data_line ? 0x01 : 0) | (lines & clock_line ? 0x04 : 0) |
                                             (lines & atn_line ? 0x80 : 0) | 0x1A);
        }
        void port_b_changed(std::uint8_t levels, emu::Cycle at) override { rig_.outputs_.emplace_back(at, levels); }

      private:
        LinkRig &rig_;
    };
    // VIA2 port B: SYNC off (bit 7 high), not write protected.
    class DiskPins final : public emu::M6522::Pins {
      public:
        std::uint8_t port_b_input() override { return 0x90; }
    };

    Nanoseconds cycle_time() const { return static_cast<Nanoseconds>(cpu_.cycles()) * 1000; }

    void run_to(Nanoseconds t) {
        while (cycle_time() < t && !left_ram_ && !cpu_.jammed())
            cpu_.run(cpu_.cycles() + 1);
    }

    // The value a history held at a cycle; what lies before the cycle of a
    // read is no longer needed (reads only move forward).
    template <typename Value>
    static Value at_cycle(std::vector<std::pair<emu::Cycle, Value>> &history, Value &base, emu::Cycle cycle) {
        std::size_t n = 0;
        while (n < history.size() && history[n].first <= cycle)
            base = history[n++].second;
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(n));
        return base;
    }
    // The drive's outputs (PB1 DATA, PB3 CLK, PB4 ATNA) at a cycle.
    std::uint8_t drive_levels_at(emu::Cycle cycle) { return at_cycle(outputs_, drive_base_, cycle); }
    int host_at(emu::Cycle cycle) { return at_cycle(host_changes_, host_base_, cycle); }
    int lines_of(int host, std::uint8_t drive) const {
        const bool atn = host & atn_line;
        const bool atna = drive & 0x10;
        int lines = host & (atn_line | clock_line | data_line);
        if ((drive & 0x02) || atn != atna)
            lines |= data_line;
        if (drive & 0x08)
            lines |= clock_line;
        return lines;
    }
    int lines_at(Nanoseconds t) {
        const auto cycle = static_cast<emu::Cycle>(t / 1000);
        return lines_of(host_at(cycle), drive_levels_at(cycle));
    }
    int lines_now() const {
        return lines_of(host_, outputs_.empty() ? drive_base_ : outputs_.back().second);
    }

    emu::M6502 cpu_;
    BusPins bus_pins_{*this};
    DiskPins disk_pins_;
    emu::M6522 via1_;
    emu::M6522 via2_;
    std::array<std::uint8_t, 0x800> ram_{};
    int host_ = 0;
    Nanoseconds host_time_ = 0;
    bool left_ram_ = false;
    std::vector<std::pair<emu::Cycle, std::uint8_t>> outputs_;
    std::uint8_t drive_base_ = 0xE5; // the DOS's: DATA, CLK and ATNA let go
    std::vector<std::pair<emu::Cycle, int>> host_changes_;
    int host_base_ = 0;
    std::vector<std::pair<emu::Cycle, std::uint8_t>> stores_;
    std::vector<std::pair<Nanoseconds, bool>> atn_edges_;
};

} // namespace vestrik::drivecode::testing

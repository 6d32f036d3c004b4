#include "emu/c1541/board.h"

#include <algorithm>

#include "media/gcr_track.h"

namespace vestrik::emu::c1541 {

namespace {

constexpr std::uint8_t data_out = 0x02, clock_out = 0x08, atn_acknowledge = 0x10;
constexpr std::uint8_t data_in = 0x01, clock_in = 0x04, atn_in = 0x80;
// How far the board looks ahead for BYTE READY when it is let through to
// SO; it looks again when that much time has gone by without one.
constexpr Cycle byte_ready_horizon = 2000;

constexpr std::uint8_t high(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
constexpr std::uint8_t low(std::uint16_t word) { return static_cast<std::uint8_t>(word); }

} // namespace

Board::Board(std::uint8_t *ram, int device, double rpm)
    : ram_(ram), jumpers_((device - 8) & 3), cpu_(*this), mechanism_(rpm) {
    for (unsigned copy = 0; copy < 4; ++copy) cpu_.map(copy * 0x20, ram_size / 256, ram_, true);
    power_on();
}

std::uint8_t Board::Via1Pins::port_b_input() {
    const SerialLines &o = board.others_;
    const SerialLines &p = board.pulls_;
    std::uint8_t levels = static_cast<std::uint8_t>(board.jumpers_ << 5);
    if (o.data || p.data) levels |= data_in;
    if (o.clock || p.clock) levels |= clock_in;
    if (o.atn) levels |= atn_in;
    return levels;
}

void Board::Via1Pins::port_b_changed(std::uint8_t levels, Cycle at) {
    board.via1_port_b_ = levels;
    board.update_pulls(at);
}

void Board::update_pulls(Cycle at) {
    const bool atna = (via1_port_b_ & atn_acknowledge) != 0;
    const SerialLines pulls{false, (via1_port_b_ & clock_out) != 0,
                            (via1_port_b_ & data_out) != 0 || others_.atn != atna};
    if (pulls == pulls_) return;
    pulls_ = pulls;
    if (changed_at_ == never) changed_at_ = at;
    // Back to the bus after this instruction.
    cpu_.limit_to(cpu_.cycles());
}

bool Board::set_others(SerialLines lines, Cycle at) {
    at = std::max(at, now());
    const SerialLines before = pulls_;
    others_ = lines;
    pin_cycle_ = at;
    via1_.set_ca1(lines.atn, at);
    const Cycle kept = changed_at_;
    update_pulls(at);
    changed_at_ = kept;
    service(at);
    return pulls_ != before;
}

void Board::power_on() {
    const Cycle at = now();
    sync_disk(at);
    via1_.reset(at);
    // Not VIA2's reset: its port B pins would float high for a moment, the
    // motor on and a coil beside the head's selected, and the head would
    // move. The DOS sets every register that matters again.
    via2_.write(M6522::port_a, 0x00, at);
    set_up_as_dos(at, false, false);
    service(at);
}

void Board::idle_until(Cycle cycle) {
    cpu_.idle_until(cycle);
    const Cycle at = now();
    if (at > idle_byte_span) mechanism_.advance(at - idle_byte_span);
    service(at);
    if (via1_.irq() || via2_.irq()) acknowledge_as_dos(at);
}

void Board::start(std::uint16_t address) {
    const Cycle at = now();
    sync_disk(at);
    set_up_as_dos(at, mechanism_.motor_on(), mechanism_.led_on());
    ram_[0x22] = static_cast<std::uint8_t>(mechanism_.position() % 2 == 0 ? mechanism_.position() / 2 + 1 : 0);
    // Entered by a JMP from the command parser, whose caller's return
    // leads back into the DOS.
    const auto back = static_cast<std::uint16_t>(dos_return - 1);
    ram_[0x0100 + stack_at_entry + 2] = high(back);
    ram_[0x0100 + stack_at_entry + 1] = low(back);
    M6502::Registers r;
    r.pc = address;
    r.s = stack_at_entry;
    r.p = M6502::flag_u;
    cpu_.set_registers(r);
    cpu_.overflow_at(never);
    outcome_ = {};
    changed_at_ = never;
    service(at);
}

void Board::set_up_as_dos(Cycle at, bool motor, bool led) {
    pin_cycle_ = at;
    // VIA1 as the DOS keeps it between commands.
    via1_.write(M6522::ier, 0x7F, at);
    via1_.write(M6522::ifr, 0x7F, at);
    // Directions first: a pin that turns output drives the value then set.
    via1_.write(M6522::ddr_b, 0x1A, at);
    via1_.write(M6522::port_b, 0x00, at);
    via1_.write(M6522::ddr_a, 0xFF, at);
    via1_.write(M6522::port_a, 0x00, at);
    via1_.write(M6522::acr, 0x00, at);
    via1_.write(M6522::pcr, 0x01, at);
    via1_.write(M6522::ier, 0x82, at);
    // VIA2 with the controller's settings, the mechanism as it is.
    const int position = mechanism_.position();
    const int zone = media::zone_of_track(position / 2 + 1).zone;
    const auto port_b =
        static_cast<std::uint8_t>((zone << 5) | (led ? 0x08 : 0) | (motor ? 0x04 : 0) | (position & 3));
    via2_.write(M6522::ier, 0x7F, at);
    via2_.write(M6522::ifr, 0x7F, at);
    via2_.write(M6522::ddr_b, 0x6F, at);
    via2_.write(M6522::port_b, port_b, at);
    via2_.write(M6522::ddr_a, 0x00, at);
    via2_.write(M6522::pcr, 0xEC, at);
    mechanism_.set_read_mode(true, at);
    via2_.write(M6522::acr, 0x41, at);
    via2_.write(M6522::t1_latch_low, 0x00, at);
    via2_.write(M6522::t1_high, 0x3A, at);
    via2_.write(M6522::ier, 0xC0, at);
}

void Board::acknowledge_as_dos(Cycle at) {
    // ATN noted (the DOS serves it when the code is back), the controller's
    // timer acknowledged.
    if (via1_.flags() & M6522::irq_ca1) via1_.read(M6522::port_a, at);
    if (via2_.flags() & M6522::irq_t1) via2_.read(M6522::t1_low, at);
    service(at);
}

Cycle Board::run(Cycle limit) {
    changed_at_ = never;
    while (running() && changed_at_ == never && now() < limit) {
        const M6502::Stop stop = cpu_.run(std::min(limit, next_event_));
        if (stop == M6502::Stop::jammed && running()) outcome_ = {End::jammed, cpu_.registers().pc, cpu_.last_pc()};
        service(now());
    }
    return changed_at_;
}

void Board::sync_disk(Cycle at) {
    if (!byte_ready_enabled(at)) {
        // BYTE READY reaches neither SO nor CA1: nothing to deliver.
        mechanism_.advance(at);
        pin_cycle_ = at;
        return;
    }
    for (;;) {
        const Cycle ready = mechanism_.next_byte_ready(at);
        if (ready > at) break;
        mechanism_.advance(ready);
        if (byte_ready_enabled(ready)) {
            // BYTE READY is a short low pulse: one falling edge on CA1.
            pin_cycle_ = ready;
            via2_.set_ca1(false, ready);
            via2_.set_ca1(true, ready);
        }
    }
    mechanism_.advance(at);
    pin_cycle_ = at;
}

void Board::service(Cycle at) {
    sync_disk(at);
    via1_.advance(at);
    via2_.advance(at);
    cpu_.set_irq(via1_.irq() || via2_.irq());
    Cycle next = std::min(via1_.next_event(), via2_.next_event());
    if (byte_ready_enabled(at)) {
        const Cycle ready = mechanism_.next_byte_ready(at + byte_ready_horizon);
        cpu_.overflow_at(ready);
        next = std::min(next, ready == never ? at + byte_ready_horizon : ready);
    } else {
        cpu_.overflow_at(never);
    }
    next_event_ = next;
    cpu_.limit_to(next_event_);
}

std::uint8_t Board::read(std::uint16_t address) {
    if (address >= 0x8000) {
        // The vectors point at the board's own handlers.
        switch (address) {
        case 0xFFFA: return low(nmi_handler);
        case 0xFFFB: return high(nmi_handler);
        case 0xFFFC: return low(reset_entry);
        case 0xFFFD: return high(reset_entry);
        case 0xFFFE: return low(irq_handler);
        case 0xFFFF: return high(irq_handler);
        default: return high(address);
        }
    }
    const auto local = static_cast<std::uint16_t>(address & 0x1FFF);
    const Cycle at = now();
    if (local < ram_size) return ram_[local];
    if (local >= 0x1C00) {
        sync_disk(at);
        const std::uint8_t value = via2_.read(local & 15u, at);
        service(at);
        return value;
    }
    if (local >= 0x1800) {
        pin_cycle_ = at;
        const std::uint8_t value = via1_.read(local & 15u, at);
        service(at);
        return value;
    }
    return high(address);
}

void Board::write(std::uint16_t address, std::uint8_t value) {
    if (address >= 0x8000) return;
    const auto local = static_cast<std::uint16_t>(address & 0x1FFF);
    const Cycle at = now();
    if (local < ram_size) {
        ram_[local] = value;
    } else if (local >= 0x1C00) {
        sync_disk(at);
        via2_.write(local & 15u, value, at);
        mechanism_.set_read_mode(via2_.cb2_output(at), at);
        service(at);
    } else if (local >= 0x1800) {
        pin_cycle_ = at;
        via1_.write(local & 15u, value, at);
        service(at);
    }
}

int Board::fetch(std::uint16_t address) {
    switch (address) {
    case dos_return: outcome_ = {End::returned, address, cpu_.last_pc()}; return Bus::stop;
    case reset_entry: outcome_ = {End::reset, address, cpu_.last_pc()}; return Bus::stop;
    case irq_handler: acknowledge_as_dos(now()); return 0x40; // RTI
    case nmi_handler: return 0x40;
    default: outcome_ = {End::left_ram, address, cpu_.last_pc()}; return Bus::stop;
    }
}

} // namespace vestrik::emu::c1541

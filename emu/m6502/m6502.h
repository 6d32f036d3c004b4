// The NMOS 6502 as in the 1541 (no ROM of its own, no on-chip port): every
// documented opcode and the undocumented ones, with the cycle counts and the
// bus accesses of the real part, one access per cycle.
//
// Timing model:
//  - cycles() counts completed cycles. Each cycle makes exactly one bus
//    access, in the order the chip makes them: the dummy read of the
//    un-carried address of an indexed read that crosses a page (and of every
//    indexed store and read-modify-write), the dummy write of the old value
//    by read-modify-write, the dummy reads of implied instructions and of
//    taken branches. During an access, cycles() is the cycle of that access,
//    so a board can time a register side effect exactly.
//  - Fetches from pages mapped with map() do not reach the Bus; every other
//    address goes to the Bus.
//  - IRQ (a level) and NMI (a falling edge) are looked at before each
//    instruction. IRQ is masked by I as it was before the previous
//    instruction when that one was CLI, SEI or PLP (one more instruction
//    runs after CLI), and at once after RTI. The delay of an interrupt by a
//    taken branch that stays in its page is not modelled.
//  - SO: a falling edge sets V. The board announces the cycle of the next
//    edge with overflow_at(); V is set at the first instruction start after
//    it, and BVC/BVS/PHP see an edge in any cycle up to and including the
//    cycle of their operand fetch (so `BVC *` leaves within one iteration,
//    3 cycles, of the edge).
//  - Decimal mode as the NMOS part does it: C correct, Z from the binary
//    sum, N and V of ADC after the low-nibble fix, N V Z of SBC binary.
//    Neither reset nor an interrupt clears D.
//  - Undocumented opcodes: the stable ones (SLO RLA SRE RRA SAX LAX DCP ISC
//    ANC ALR ARR SBX, SBC $EB, the NOPs of 2-4 cycles) as documented; the
//    unstable ones (ANE $8B, LXA $AB with the constant $EE; SHA SHX SHY TAS
//    with the high byte + 1 and the address high byte replaced on a page
//    crossing; LAS) as commonly described: drive programs must not use them.
//    The JAM opcodes halt the processor until reset().
#pragma once

#include <array>
#include <cstdint>

#include "emu/bus/bus.h"

namespace vestrik::emu {

class M6502 {
public:
    // Status register bits.
    static constexpr std::uint8_t flag_c = 0x01, flag_z = 0x02, flag_i = 0x04, flag_d = 0x08,
                                  flag_b = 0x10, flag_u = 0x20, flag_v = 0x40, flag_n = 0x80;
    static constexpr std::uint16_t nmi_vector = 0xFFFA, reset_vector = 0xFFFC, irq_vector = 0xFFFE;

    struct Registers {
        std::uint8_t a = 0, x = 0, y = 0, s = 0xFD;
        std::uint8_t p = flag_u | flag_i; // as PHP would push it, without B
        std::uint16_t pc = 0;
    };

    // Why run() returned.
    enum class Stop {
        none,      // the cycle limit was reached
        refused,   // the Bus refused an opcode fetch (Bus::stop)
        jammed,    // a JAM opcode: halted until reset()
    };

    // The bus is not owned and must outlive the processor.
    explicit M6502(Bus &bus);
    M6502(const M6502 &) = delete;
    M6502 &operator=(const M6502 &) = delete;

    // Reads of the 256-byte page `page` go straight to memory[page*256 -
    // first*256 + ...]: memory is where page `first` starts; writes too when
    // writable. For RAM only: such accesses have no side effects and are
    // not seen by the Bus. unmap() sends pages back to the Bus.
    void map(unsigned first_page, unsigned pages, std::uint8_t *memory, bool writable);
    void unmap(unsigned first_page, unsigned pages);

    // The RESET sequence (7 cycles, three dummy stack reads, the vector at
    // $FFFC); clears a jam. D is left as it was.
    void reset();

    // Runs whole instructions (and interrupt entries) until cycles() >= limit
    // or the processor stops. An instruction under way when the limit is
    // reached is finished. The Bus may lower the limit while it runs
    // (limit_to).
    Stop run(Cycle limit);
    // Lowers the limit of the run in progress (never raises it).
    void limit_to(Cycle limit) {
        if (limit < limit_) limit_ = limit;
    }
    Cycle cycles() const { return cycle_; }
    // Lets the clock run to `cycle` with the processor doing nothing (as if
    // held by the board); never moves it back.
    void idle_until(Cycle cycle) {
        if (cycle > cycle_) cycle_ = cycle;
    }

    // Pins. The IRQ line is level (true = asserted, the pin low); NMI takes
    // effect on the transition to asserted.
    void set_irq(bool asserted) { irq_ = asserted; }
    void set_nmi(bool asserted) {
        if (asserted && !nmi_line_) nmi_pending_ = true;
        nmi_line_ = asserted;
    }
    // The cycle of the next falling edge on SO (never for none); replaces
    // what was announced before, except that an edge already due (in this
    // cycle or before) and not yet seen by an instruction sets V now.
    void overflow_at(Cycle cycle) {
        if (so_at_ <= cycle_) v_ = true;
        so_at_ = cycle;
    }
    Cycle overflow_pending() const { return so_at_; }

    Registers registers() const;
    void set_registers(const Registers &registers);
    // The address of the last instruction started (before any interrupt
    // entry), to tell where a program was when it stopped.
    std::uint16_t last_pc() const { return last_pc_; }
    bool jammed() const { return jammed_; }

private:
    std::uint8_t read(std::uint16_t address) {
        const std::uint8_t *page = read_pages_[address >> 8];
        std::uint8_t value = page ? page[address & 0xFF] : bus_.read(address);
        ++cycle_;
        return value;
    }
    void write(std::uint16_t address, std::uint8_t value) {
        std::uint8_t *page = write_pages_[address >> 8];
        if (page)
            page[address & 0xFF] = value;
        else
            bus_.write(address, value);
        ++cycle_;
    }
    void step();
    void interrupt(std::uint16_t vector, bool software);
    void push(std::uint8_t value) { write(static_cast<std::uint16_t>(0x100 | s_--), value); }
    std::uint8_t pull() { return read(static_cast<std::uint16_t>(0x100 | ++s_)); }
    std::uint8_t status(bool brk) const;
    void set_status(std::uint8_t p);
    void take_overflow() {
        if (so_at_ < cycle_) {
            v_ = true;
            so_at_ = never;
        }
    }

    // Addressing: each returns the effective address after making the
    // accesses of its mode (operand fetches, dummy reads).
    std::uint16_t fetch_word();
    std::uint16_t zero_page_indexed(std::uint8_t index);
    std::uint16_t absolute_indexed(std::uint8_t index, bool always_dummy);
    std::uint16_t indexed_indirect();
    std::uint16_t indirect_indexed(bool always_dummy);
    // The unstable stores: value AND (high byte + 1), and on a page
    // crossing the high byte of the address replaced by what is stored.
    void store_high_and(std::uint16_t base, std::uint8_t index, std::uint8_t value);

    void branch(bool taken, std::int8_t offset);
    void set_nz(std::uint8_t value) { nz_ = value; n_ = value; }
    void adc(std::uint8_t m);
    void sbc(std::uint8_t m);
    void compare(std::uint8_t reg, std::uint8_t m);
    std::uint8_t asl(std::uint8_t m);
    std::uint8_t lsr(std::uint8_t m);
    std::uint8_t rol(std::uint8_t m);
    std::uint8_t ror(std::uint8_t m);
    void arr(std::uint8_t m);

    Bus &bus_;
    std::array<const std::uint8_t *, 256> read_pages_{};
    std::array<std::uint8_t *, 256> write_pages_{};
    Cycle cycle_ = 0;
    Cycle limit_ = 0;
    Cycle so_at_ = never;
    Stop stop_ = Stop::none;

    std::uint8_t a_ = 0, x_ = 0, y_ = 0, s_ = 0xFD;
    std::uint16_t pc_ = 0;
    // Flags: N is bit 7 of n_, Z is nz_ == 0 (kept apart for BIT and the
    // decimal adder, where they do not come from one value).
    std::uint8_t n_ = 0, nz_ = 1;
    bool c_ = false, i_ = true, d_ = false, v_ = false;
    bool irq_mask_ = true; // I as the interrupt poll sees it
    bool irq_ = false, nmi_line_ = false, nmi_pending_ = false;
    bool jammed_ = false;
    std::uint16_t last_pc_ = 0;
};

} // namespace vestrik::emu

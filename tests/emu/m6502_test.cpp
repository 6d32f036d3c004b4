// The processor's cycle counts, bus accesses, decimal adder, undocumented
// opcodes and pins, against tables written from the chip's documentation.
#include <gtest/gtest.h>

#include <string>

#include "memory_bus.h"

namespace {

using vestrik::emu::Cycle;
using vestrik::emu::M6502;
using vestrik::emu::testing::Access;
using vestrik::emu::testing::MemoryBus;
using vestrik::emu::testing::step;

// Cycles of each opcode without a page crossing (0: JAM, tested apart).
// Branches are listed not taken.
constexpr int cycles[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6, // 0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 1
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6, // 2
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 3
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6, // 4
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 5
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6, // 6
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, // 8
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5, // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, // A
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4, // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, // C
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, // E
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // F
};

// Reads that take one more cycle when indexing crosses a page.
bool page_penalty(int op) {
    static const std::string list = "\x11\x19\x1D\x31\x39\x3D\x51\x59\x5D\x71\x79\x7D\xB1\xB3\xB9\xBB\xBC\xBD\xBE"
                                    "\xBF\xD1\xD9\xDD\xF1\xF9\xFD\x1C\x3C\x5C\x7C\xDC\xFC";
    return list.find(static_cast<char>(op)) != std::string::npos;
}

bool is_branch(int op) { return (op & 0x1F) == 0x10; }

struct Machine {
    MemoryBus bus;
    M6502 cpu{bus};

    // The opcode at $0200 with operand bytes $10 $12 (zero page $10,
    // absolute $1210); the pointer at $10 holds $1210 too.
    void place(int op, std::uint8_t index) {
        bus.load(0x0200, {static_cast<std::uint8_t>(op), 0x10, 0x12});
        bus.load(0x0010, {0x10, 0x12, 0x10, 0x12});
        M6502::Registers r;
        r.pc = 0x0200;
        r.x = r.y = index;
        r.s = 0xF0;
        cpu.set_registers(r);
    }
};

TEST(M6502Cycles, EveryOpcodeWithAndWithoutPageCrossing) {
    for (int op = 0; op < 256; ++op) {
        if (cycles[op] == 0 || is_branch(op)) continue;
        SCOPED_TRACE("opcode $" + std::to_string(op));
        Machine same_page;
        same_page.place(op, 0x01); // $1210 + 1, ($10),Y likewise
        EXPECT_EQ(step(same_page.cpu), static_cast<Cycle>(cycles[op]));
        Machine crossing;
        crossing.place(op, 0xF0); // $1210 + $F0 = $1300
        EXPECT_EQ(step(crossing.cpu), static_cast<Cycle>(cycles[op] + (page_penalty(op) ? 1 : 0)));
    }
}

TEST(M6502Cycles, BranchesTakeTwoThreeOrFour) {
    struct Case {
        std::uint16_t at;
        std::uint8_t offset;
        bool taken;
        Cycle cycles;
    };
    // BNE with Z clear (taken) or BEQ (not taken); the page compared is the
    // one of the next instruction.
    const Case cases[] = {
        {0x0200, 0x10, false, 2},
        {0x0200, 0x10, true, 3},
        {0x0200, 0x80, true, 4},  // back into page 1
        {0x02F0, 0x0D, true, 3},  // next instruction $02F2, target $02FF
        {0x02F0, 0x0E, true, 4},  // target $0300
        {0x02FE, 0x00, true, 3},  // to $0300, the next instruction's page: no penalty
        {0x02FE, 0xFE, true, 4},  // back to $02FE itself: `BNE *` there costs 4
    };
    for (const Case &c : cases) {
        Machine m;
        m.bus.load(c.at, {static_cast<std::uint8_t>(c.taken ? 0xD0 : 0xF0), c.offset});
        M6502::Registers r;
        r.pc = c.at;
        r.p = M6502::flag_u; // Z clear
        m.cpu.set_registers(r);
        EXPECT_EQ(step(m.cpu), c.cycles) << "at $" << std::hex << c.at << " offset " << int(c.offset);
        auto next = static_cast<std::uint16_t>(c.at + 2);
        EXPECT_EQ(m.cpu.registers().pc, c.taken ? static_cast<std::uint16_t>(next + static_cast<std::int8_t>(c.offset))
                                                : next);
    }
}

TEST(M6502Cycles, JamHaltsUntilReset) {
    for (int op : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        Machine m;
        m.place(op, 0);
        EXPECT_EQ(m.cpu.run(1000), M6502::Stop::jammed);
        EXPECT_TRUE(m.cpu.jammed());
        EXPECT_EQ(m.cpu.registers().pc, 0x0200);
        EXPECT_EQ(m.cpu.run(2000), M6502::Stop::jammed);
        m.bus.load(0xFFFC, {0x00, 0x03});
        m.cpu.reset();
        EXPECT_FALSE(m.cpu.jammed());
        EXPECT_EQ(m.cpu.registers().pc, 0x0300);
    }
}

// The accesses the chip makes, in order, for the modes where they matter
// to I/O chips: dummy reads of un-carried addresses and the double write of
// read-modify-write.
TEST(M6502Accesses, DummyReadsAndWritesInOrder) {
    struct Case {
        const char *what;
        std::initializer_list<std::uint8_t> code;
        std::uint8_t x;
        std::vector<Access> expected; // after the opcode fetch at $0200
    };
    const Case cases[] = {
        {"LDA abs,X across a page", {0xBD, 0xF0, 0x12}, 0x20,
         {{0x0201, 0xF0, false}, {0x0202, 0x12, false}, {0x1210, 0, false}, {0x1310, 0, false}}},
        {"LDA abs,X within a page", {0xBD, 0x10, 0x12}, 0x01,
         {{0x0201, 0x10, false}, {0x0202, 0x12, false}, {0x1211, 0, false}}},
        {"STA abs,X within a page", {0x9D, 0x10, 0x12}, 0x01,
         {{0x0201, 0x10, false}, {0x0202, 0x12, false}, {0x1211, 0, false}, {0x1211, 0x55, true}}},
        {"INC zp", {0xE6, 0x40}, 0,
         {{0x0201, 0x40, false}, {0x0040, 0x07, false}, {0x0040, 0x07, true}, {0x0040, 0x08, true}}},
        {"ASL abs,X", {0x1E, 0xFF, 0x12}, 0x01,
         {{0x0201, 0xFF, false}, {0x0202, 0x12, false}, {0x1200, 0, false}, {0x1300, 0, false},
          {0x1300, 0, true}, {0x1300, 0, true}}},
        {"LDA zp,X wraps in page 0", {0xB5, 0xFF}, 0x41,
         {{0x0201, 0xFF, false}, {0x00FF, 0, false}, {0x0040, 0x07, false}}},
        {"JMP ($12FF) takes the high byte from $1200", {0x6C, 0xFF, 0x12}, 0,
         {{0x0201, 0xFF, false}, {0x0202, 0x12, false}, {0x12FF, 0, false}, {0x1200, 0, false}}},
        {"NOP implied reads the next byte", {0xEA, 0x99}, 0, {{0x0201, 0x99, false}}},
    };
    for (const Case &c : cases) {
        Machine m;
        m.bus.load(0x0200, c.code);
        m.bus.memory[0x0040] = 0x07;
        M6502::Registers r;
        r.pc = 0x0200;
        r.a = 0x55;
        r.x = c.x;
        m.cpu.set_registers(r);
        m.bus.logging = true;
        step(m.cpu);
        ASSERT_FALSE(m.bus.log.empty()) << c.what;
        std::vector<Access> after_fetch(m.bus.log.begin() + 1, m.bus.log.end());
        EXPECT_EQ(after_fetch, c.expected) << c.what;
    }
}

struct Result {
    std::uint8_t a;
    std::uint8_t p; // N V - B D I Z C as pushed, without B
};

Result run_one(std::initializer_list<std::uint8_t> code, std::uint8_t a, std::uint8_t p, std::uint8_t x = 0,
               std::uint8_t memory = 0) {
    Machine m;
    m.bus.load(0x0200, code);
    m.bus.memory[0x0040] = memory;
    M6502::Registers r;
    r.pc = 0x0200;
    r.a = a;
    r.x = x;
    r.p = static_cast<std::uint8_t>(p | M6502::flag_u);
    m.cpu.set_registers(r);
    step(m.cpu);
    auto out = m.cpu.registers();
    return {out.a, static_cast<std::uint8_t>(out.p & ~M6502::flag_u)};
}

constexpr std::uint8_t N = M6502::flag_n, V = M6502::flag_v, D = M6502::flag_d, Z = M6502::flag_z,
                       C = M6502::flag_c;

TEST(M6502Decimal, NmosFlags) {
    struct Case {
        const char *what;
        std::uint8_t op, a, operand, p_in;
        Result out;
    };
    const Case cases[] = {
        // 99 + 01 = 00 carry; Z from the binary sum $9A, N after the low fix.
        {"ADC 99+01", 0x69, 0x99, 0x01, D, {0x00, N | D | C}},
        {"ADC 79+00+C overflows", 0x69, 0x79, 0x00, D | C, {0x80, N | V | D}},
        {"ADC 50+50", 0x69, 0x50, 0x50, D, {0x00, N | V | D | C}},
        {"ADC 01+01", 0x69, 0x01, 0x01, D, {0x02, D}},
        // SBC: N V Z from the binary difference.
        {"SBC 00-01", 0xE9, 0x00, 0x01, D | C, {0x99, N | D}},
        {"SBC 10-01", 0xE9, 0x10, 0x01, D | C, {0x09, D | C}},
        {"SBC 01-01", 0xE9, 0x01, 0x01, D | C, {0x00, D | Z | C}},
        {"SBC 80-01 overflows", 0xE9, 0x80, 0x01, D | C, {0x79, V | D | C}},
    };
    for (const Case &c : cases) {
        Result r = run_one({c.op, c.operand}, c.a, c.p_in);
        EXPECT_EQ(r.a, c.out.a) << c.what;
        EXPECT_EQ(r.p, c.out.p) << c.what;
    }
}

TEST(M6502Undocumented, StableOpcodes) {
    struct Case {
        const char *what;
        std::initializer_list<std::uint8_t> code;
        std::uint8_t a, x, memory, p_in;
        Result out;
        std::uint8_t memory_after;
        std::uint8_t x_after;
    };
    const Case cases[] = {
        {"LAX zp", {0xA7, 0x40}, 0x00, 0x00, 0x81, 0, {0x81, N}, 0x81, 0x81},
        {"SAX zp", {0x87, 0x40}, 0xF0, 0x3C, 0x00, 0, {0xF0, 0}, 0x30, 0x3C},
        {"SLO zp", {0x07, 0x40}, 0x01, 0, 0x81, 0, {0x03, C}, 0x02, 0},
        {"RLA zp", {0x27, 0x40}, 0xFF, 0, 0x40, C, {0x81, N}, 0x81, 0},
        {"SRE zp", {0x47, 0x40}, 0x01, 0, 0x03, 0, {0x00, Z | C}, 0x01, 0},
        {"RRA zp", {0x67, 0x40}, 0x10, 0, 0x02, 0, {0x11, 0}, 0x01, 0},
        {"DCP zp", {0xC7, 0x40}, 0x05, 0, 0x06, 0, {0x05, Z | C}, 0x05, 0},
        {"ISC zp", {0xE7, 0x40}, 0x05, 0, 0x04, C, {0x00, Z | C}, 0x05, 0},
        {"ANC #", {0x0B, 0x80}, 0xFF, 0, 0, 0, {0x80, N | C}, 0, 0},
        {"ALR #", {0x4B, 0x03}, 0xFF, 0, 0, 0, {0x01, C}, 0, 0},
        {"ARR # binary", {0x6B, 0xFF}, 0xFF, 0, 0, C, {0xFF, N | C}, 0, 0},
        {"ARR # binary V", {0x6B, 0x40}, 0xFF, 0, 0, 0, {0x20, V}, 0, 0},
        {"SBX #", {0xCB, 0x01}, 0x0F, 0xF3, 0, 0, {0x0F, C}, 0, 0x02},
        {"SBX # borrows", {0xCB, 0x04}, 0x0F, 0xF3, 0, C, {0x0F, N}, 0, 0xFF},
        {"SBC $EB", {0xEB, 0x01}, 0x05, 0, 0, C, {0x04, C}, 0, 0},
    };
    for (const Case &c : cases) {
        Machine m;
        m.bus.load(0x0200, c.code);
        m.bus.memory[0x0040] = c.memory;
        M6502::Registers r;
        r.pc = 0x0200;
        r.a = c.a;
        r.x = c.x;
        r.p = static_cast<std::uint8_t>(c.p_in | M6502::flag_u);
        m.cpu.set_registers(r);
        step(m.cpu);
        auto out = m.cpu.registers();
        EXPECT_EQ(out.a, c.out.a) << c.what;
        EXPECT_EQ(out.p & ~M6502::flag_u & ~M6502::flag_i, c.out.p) << c.what;
        EXPECT_EQ(m.bus.memory[0x0040], c.memory_after) << c.what;
        EXPECT_EQ(out.x, c.x_after) << c.what;
    }
}

// An IRQ handler at $0300 and NMI handler at $0380, each an RTI.
struct InterruptMachine : Machine {
    InterruptMachine() {
        bus.load(0xFFFA, {0x80, 0x03, 0x00, 0x02, 0x00, 0x03});
        bus.memory[0x0300] = 0x40;
        bus.memory[0x0380] = 0x40;
    }
    void start(std::initializer_list<std::uint8_t> code, std::uint8_t p) {
        bus.load(0x0200, code);
        M6502::Registers r;
        r.pc = 0x0200;
        r.s = 0xFF;
        r.p = static_cast<std::uint8_t>(p | M6502::flag_u);
        cpu.set_registers(r);
    }
};

TEST(M6502Interrupts, IrqEntryPushesStateWithoutBreakFlag) {
    InterruptMachine m;
    m.start({0xEA}, C);
    m.cpu.set_irq(true);
    EXPECT_EQ(step(m.cpu), 7u);
    auto r = m.cpu.registers();
    EXPECT_EQ(r.pc, 0x0300);
    EXPECT_TRUE(r.p & M6502::flag_i);
    EXPECT_EQ(m.bus.memory[0x01FF], 0x02);
    EXPECT_EQ(m.bus.memory[0x01FE], 0x00);
    EXPECT_EQ(m.bus.memory[0x01FD], C | M6502::flag_u); // B clear, I as it was
    // Masked while the handler runs; RTI restores I = 0 and the still
    // asserted line is taken again at once.
    EXPECT_EQ(step(m.cpu), 6u);
    EXPECT_EQ(m.cpu.registers().pc, 0x0200);
    EXPECT_EQ(step(m.cpu), 7u);
    EXPECT_EQ(m.cpu.registers().pc, 0x0300);
}

TEST(M6502Interrupts, BreakPushesBreakFlagAndSkipsPadding) {
    InterruptMachine m;
    m.start({0x00, 0xEE}, 0);
    EXPECT_EQ(step(m.cpu), 7u);
    EXPECT_EQ(m.cpu.registers().pc, 0x0300);
    EXPECT_EQ(m.bus.memory[0x01FE], 0x02); // return address $0202
    EXPECT_EQ(m.bus.memory[0x01FD], M6502::flag_u | M6502::flag_b);
}

TEST(M6502Interrupts, MaskChangesOneInstructionLate) {
    // CLI: the next instruction runs before the pending IRQ.
    InterruptMachine cli;
    cli.start({0x58, 0xEA, 0xEA}, M6502::flag_i);
    cli.cpu.set_irq(true);
    step(cli.cpu);                   // CLI
    step(cli.cpu);                   // NOP
    EXPECT_EQ(cli.cpu.registers().pc, 0x0202);
    step(cli.cpu);
    EXPECT_EQ(cli.cpu.registers().pc, 0x0300);
    // SEI with an IRQ already pending: taken right after SEI.
    InterruptMachine sei;
    sei.start({0x78, 0xEA}, 0);
    step(sei.cpu);
    sei.cpu.set_irq(true); // as if it came during SEI
    step(sei.cpu);
    EXPECT_EQ(sei.cpu.registers().pc, 0x0300);
    EXPECT_EQ(sei.bus.memory[0x01FD] & M6502::flag_i, M6502::flag_i); // pushed with I set by SEI
}

TEST(M6502Interrupts, NmiOnTheEdgeOnly) {
    InterruptMachine m;
    m.start({0xEA, 0xEA, 0xEA, 0xEA}, M6502::flag_i);
    m.cpu.set_nmi(true);
    EXPECT_EQ(step(m.cpu), 7u);
    EXPECT_EQ(m.cpu.registers().pc, 0x0380);
    step(m.cpu); // RTI
    step(m.cpu); // NOP: the line is still asserted, no second NMI
    EXPECT_EQ(m.cpu.registers().pc, 0x0201);
    m.cpu.set_nmi(false);
    m.cpu.set_nmi(true);
    step(m.cpu);
    EXPECT_EQ(m.cpu.registers().pc, 0x0380);
}

// `BVC *` polls V every 3 cycles; an edge on SO in any cycle up to the
// branch's operand fetch ends the loop in that iteration.
TEST(M6502Overflow, ByteReadyWaitLeavesWithinOneIteration) {
    for (Cycle edge = 0; edge < 12; ++edge) {
        InterruptMachine m;
        m.start({0x50, 0xFE, 0xEA}, 0); // BVC *; NOP
        m.cpu.overflow_at(edge);
        while (m.cpu.registers().pc == 0x0200 && m.cpu.cycles() < 100) step(m.cpu);
        EXPECT_EQ(m.cpu.registers().pc, 0x0202) << "edge at " << edge;
        EXPECT_TRUE(m.cpu.registers().p & M6502::flag_v);
        // Loop iterations are 3 cycles; the one that sees the edge (edge in
        // its first two cycles) falls through in 2.
        Cycle iterations = edge / 3 + (edge % 3 == 2 ? 1 : 0);
        EXPECT_EQ(m.cpu.cycles(), iterations * 3 + 2) << "edge at " << edge;
        EXPECT_EQ(m.cpu.overflow_pending(), vestrik::emu::never);
    }
}

TEST(M6502Overflow, ClvAfterAnEdgeClears) {
    InterruptMachine m;
    m.start({0xEA, 0xB8, 0x70, 0xFE}, 0); // NOP; CLV; BVS *
    m.cpu.overflow_at(0);
    step(m.cpu);
    step(m.cpu);
    EXPECT_FALSE(m.cpu.registers().p & M6502::flag_v);
    EXPECT_EQ(step(m.cpu), 2u); // not taken
}

// A board may refuse an opcode fetch (a jump out of RAM): the processor
// stops before it and says where it was.
class RefusingBus final : public vestrik::emu::Bus {
public:
    std::uint8_t read(std::uint16_t address) override { return memory[address]; }
    void write(std::uint16_t address, std::uint8_t value) override { memory[address] = value; }
    int fetch(std::uint16_t address) override { return address >= 0xC000 ? stop : memory[address]; }
    std::array<std::uint8_t, 0x10000> memory{};
};

TEST(M6502Fetch, RefusedFetchStopsBeforeTheInstruction) {
    RefusingBus bus;
    bus.memory[0x0300] = 0x60; // RTS to $C000
    bus.memory[0x01FE] = 0xFF;
    bus.memory[0x01FF] = 0xBF;
    M6502 cpu(bus);
    cpu.map(0, 8, bus.memory.data(), true);
    M6502::Registers r;
    r.pc = 0x0300;
    r.s = 0xFD;
    cpu.set_registers(r);
    EXPECT_EQ(cpu.run(1000), M6502::Stop::refused);
    EXPECT_EQ(cpu.registers().pc, 0xC000);
    EXPECT_EQ(cpu.last_pc(), 0x0300);
    EXPECT_EQ(cpu.cycles(), 6u);
}

} // namespace

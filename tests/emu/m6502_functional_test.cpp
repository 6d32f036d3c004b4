// The 6502 functional test written elsewhere (../shared/peers): every
// documented opcode, addressing mode and flag, decimal mode on valid BCD.
// It traps in a `jmp *` at $3469 when everything passed; a loop anywhere
// else names the failed test in its listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "in_ci.h"
#include "memory_bus.h"

namespace {

using vestrik::emu::Cycle;
using vestrik::emu::M6502;
using vestrik::emu::testing::MemoryBus;

constexpr std::uint16_t start = 0x0400;
constexpr std::uint16_t passed = 0x3469;
constexpr Cycle budget = 200'000'000; // it needs about 30 million
constexpr Cycle slice = 100'000;

std::string suite_file() { return std::string(VESTRIK_SHARED_DIR) + "/peers/6502-functional-test/6502_functional_test.bin"; }

using vestrik::testing::in_ci;

// Runs until the processor sits in a jump to itself; the address of that
// loop, or -1 when the budget ran out first.
int run_to_trap(M6502 &cpu) {
    while (cpu.cycles() < budget) {
        cpu.run(cpu.cycles() + slice);
        if (cpu.registers().pc == cpu.last_pc()) return cpu.last_pc();
    }
    return -1;
}

class M6502Functional : public ::testing::TestWithParam<bool> {};

// Twice: with all memory mapped (the fast path) and with every access
// through the Bus.
TEST_P(M6502Functional, PassesTheSuite) {
    std::ifstream in(suite_file(), std::ios::binary);
    if (!in) {
        if (in_ci()) FAIL() << "the shared folder is missing in CI: " << suite_file();
        GTEST_SKIP() << "the 6502 functional test is not there (" << suite_file()
                     << "): put the shared folder beside the project to run it";
    }
    auto bus = std::make_unique<MemoryBus>();
    in.read(reinterpret_cast<char *>(bus->memory.data()), static_cast<std::streamsize>(bus->memory.size()));
    ASSERT_EQ(in.gcount(), 0x10000) << "the suite's binary is the whole 64 KiB address space";

    M6502 cpu(*bus);
    if (GetParam()) cpu.map(0, 256, bus->memory.data(), true);
    M6502::Registers r;
    r.pc = start;
    cpu.set_registers(r);

    int trap = run_to_trap(cpu);
    char where[16];
    std::snprintf(where, sizeof where, "$%04X", trap < 0 ? 0 : trap);
    ASSERT_NE(trap, -1) << "no trap within " << budget << " cycles";
    EXPECT_EQ(trap, passed) << "trapped at " << where
                            << ": look the address up in 6502_functional_test.lst";
}

INSTANTIATE_TEST_SUITE_P(Memory, M6502Functional, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Mapped" : "ThroughTheBus"; });

} // namespace

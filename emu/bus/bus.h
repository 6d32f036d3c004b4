// What a processor model sees of the machine around it: one memory access
// per clock cycle, on a 16-bit address bus, at a cycle count the board can
// read from the processor.
//
// A board (the thing that wires chips together) implements Bus and decides
// what each address reaches. Chips with registers (a VIA) know nothing of
// the bus: the board calls their register functions with the cycle of the
// access, so the order of side effects within an instruction is exact.
#pragma once

#include <cstdint>
#include <limits>

namespace vestrik::emu {

// Processor cycles since the machine was made; never wraps in practice.
using Cycle = std::uint64_t;
inline constexpr Cycle never = std::numeric_limits<Cycle>::max();

class Bus {
public:
    // A read, including the dummy reads the processor makes.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // The read of an opcode: the board may refuse it (return stop), and then
    // the processor stops before that instruction with its state unchanged,
    // so that the board can tell where a program went. Defaults to read().
    static constexpr int stop = -1;
    virtual int fetch(std::uint16_t address) { return read(address); }

protected:
    ~Bus() = default;
};

} // namespace vestrik::emu

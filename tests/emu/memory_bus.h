// A flat 64 KiB machine for processor tests: every access reaches the Bus
// (nothing mapped) unless a test maps it, and can be logged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "emu/bus/bus.h"
#include "emu/m6502/m6502.h"

namespace vestrik::emu::testing {

struct Access {
    std::uint16_t address;
    std::uint8_t value;
    bool write;
    bool operator==(const Access &) const = default;
};

class MemoryBus final : public Bus {
public:
    std::uint8_t read(std::uint16_t address) override {
        if (logging) log.push_back({address, memory[address], false});
        return memory[address];
    }
    void write(std::uint16_t address, std::uint8_t value) override {
        if (logging) log.push_back({address, value, true});
        memory[address] = value;
    }

    // Places bytes at an address.
    void load(std::uint16_t address, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) memory[address++] = b;
    }

    std::array<std::uint8_t, 0x10000> memory{};
    bool logging = false;
    std::vector<Access> log;
};

// Runs exactly one instruction (or interrupt entry); returns its cycles.
inline Cycle step(M6502 &cpu) {
    Cycle before = cpu.cycles();
    cpu.run(before + 1);
    return cpu.cycles() - before;
}

} // namespace vestrik::emu::testing

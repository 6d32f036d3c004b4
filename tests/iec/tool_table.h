// The tool's commands that every way of reaching a drive must answer byte
// for byte as the virtual drive's own plugin does: one table, run over the
// simulated wires (tool_iec_test.cpp) and over GPIO lines through the
// stand-in libgpiod (gpio/tool_table_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace vestrik::tool::testing {

struct Step {
    std::vector<std::string> args;
    std::string input;              // standard input
    std::vector<std::string> files; // host files to compare afterwards
};

inline Bytes pattern(std::size_t size, unsigned seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 167 + seed * 11 + i / 253) & 0xff);
    return data;
}

// The host files the table writes to the drive.
inline void write_table_files(const ToolHome &home) {
    write_bytes(home.file("big.bin"), pattern(40000, 1));
    write_bytes(home.file("game.prg"), pattern(3000, 2));
    write_bytes(home.file("one.bin"), pattern(1, 3));
}

inline const std::vector<Step> &tool_table() {
    static const std::vector<Step> steps = {
        {{"format", "8", "wire disk,wd"}, "", {}},
        {{"status", "8"}, "", {}},
        {{"write", "8", "big.bin", "big", "--type", "seq"}, "", {}},
        {{"write", "8", "game.prg"}, "", {}},
        {{"write", "8", "one.bin", "one", "--type", "usr"}, "", {}},
        {{"write", "8", "-", "piped", "--type", "seq"}, "through the wires", {}},
        {{"dir", "8"}, "", {}},
        {{"dir", "8", "--json"}, "", {}},
        {{"read", "8", "big", "big.copy", "--type", "seq"}, "", {"big.copy"}},
        {{"read", "8", "game"}, "", {"game.prg"}},
        {{"read", "8", "one", "one.copy", "--type", "usr"}, "", {"one.copy"}},
        {{"read", "8", "piped", "-"}, "", {}},
        {{"read", "8", "nothing", "--type", "seq"}, "", {}},
        {{"command", "8", "i0"}, "", {}},
        {{"command", "8", "frobnicate"}, "", {}},
        {{"identify", "8"}, "", {}},
        {{"memread", "8", "0x0300", "64", "mem.bin"}, "", {"mem.bin"}},
        {{"rename", "8", "game", "prog"}, "", {}},
        {{"scratch", "8", "one"}, "", {}},
        {{"imgread", "8", "whole.d64"}, "", {"whole.d64"}},
        {{"cable", "8"}, "", {}},
        {{"reset"}, "", {}},
        {{"status", "8"}, "", {}},
        {{"status", "9"}, "", {}},
        {{"dir", "9"}, "", {}},
    };
    return steps;
}

} // namespace vestrik::tool::testing

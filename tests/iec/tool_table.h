// The tool's commands that every way of reaching a drive must answer byte
// for byte as the virtual drive's own plugin does: one table, run over the
// simulated wires (tool_iec_test.cpp) and over GPIO lines through the
// stand-in libgpiod (gpio/tool_table_test.cpp).
#pragma once

#include <gtest/gtest.h>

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

// Runs every step on both homes (run_wired: the tool with the wired
// plugin's arguments and environment) and expects the same exit status,
// output and host files, and the same disk at the end.
template <typename RunWired>
void expect_table_alike(const ToolHome &direct, const ToolHome &wired, RunWired run_wired) {
    for (const Step &step : tool_table()) {
        const std::string name = step.args[0] + " " + step.args.back();
        const ToolRun expected = direct.run(step.args, step.input);
        const ToolRun got = run_wired(step.args, step.input);
        EXPECT_EQ(got.status, expected.status) << name << ": " << got.err;
        EXPECT_EQ(got.out, expected.out) << name;
        // A driver that tells why the bus failed says more than one that
        // does not, in other words: the same only in that no drive answers.
        const bool no_drive = got.err.find("no drive answers") != std::string::npos &&
                              expected.err.find("no drive answers") != std::string::npos;
        if (!no_drive) {
            EXPECT_EQ(got.err, expected.err) << name;
        }
        for (const std::string &file : step.files)
            EXPECT_EQ(read_bytes(wired.file(file)), read_bytes(direct.file(file))) << name << ": " << file;
    }
    EXPECT_EQ(read_bytes(wired.file("disk.d64")), read_bytes(direct.file("disk.d64")));
    EXPECT_EQ(read_bytes(wired.file("whole.d64")).size(), 174848u);
}

} // namespace vestrik::tool::testing

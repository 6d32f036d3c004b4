// The sd2iec firmware's table for the tool: every command the firmware
// supports, on the card's own directory and inside a D64 image it holds,
// with what each must say and the files that must come out byte for byte
// as the card was made from them. One table, run over the simulated wires
// (tool_sd2iec_test.cpp) and over GPIO lines through the stand-in
// libgpiod (gpio/sd2iec_tool_test.cpp).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sd2iec_fixture.h"
#include "tool_runner.h"

namespace vestrik::tool::testing {

struct Sd2iecStep {
    std::vector<std::string> args;
    int status;                                                            // exit status
    std::vector<std::string> says;                                         // in what the tool prints
    std::vector<std::pair<std::string, std::filesystem::path>> same_as;    // a file of the home, what it must equal
    std::string input = {};
};

inline std::filesystem::path card_original(const std::string &name) { return iec_test::Cards::original(name); }

// The [iec] keys of an sd2iec at `device` on the home's copy of the card
// (made here), for lines=sim or for the stand-in's simulated bus.
inline std::string sd2iec_device_keys(const ToolHome &home, int device = 8) {
    iec_test::copy_card(home.file("card.img"));
    const std::string n = std::to_string(device);
    return "kind" + n + "=sd2iec\nfirmware" + n + "=" + (iec_test::sd2iec_dir() / "sd2iec.elf").string() + "\ncard" + n +
           "=" + home.file("card.img").string() + "\npeer-library=" +
           (iec_test::sd2iec_dir() / "libsd2iec-peer.so").string() + "\n";
}

// The host files the table writes.
inline void write_sd2iec_table_files(const ToolHome &home) {
    write_bytes(home.file("big.bin"), Bytes(4000, 0x5a));
    Bytes game(3000);
    for (std::size_t i = 0; i < game.size(); ++i)
        game[i] = static_cast<std::uint8_t>(i * 7 + i / 200);
    write_bytes(home.file("game.prg"), game);
    write_bytes(home.file("one.bin"), Bytes{0x42});
}

// run: the tool with the arguments and standard input, as the test runs it.
template <typename Run>
void run_sd2iec_table(const ToolHome &home, const std::vector<Sd2iecStep> &steps, Run run) {
    for (const Sd2iecStep &step : steps) {
        std::string name;
        for (const std::string &arg : step.args)
            name += arg + " ";
        const ToolRun ran = run(step.args, step.input);
        EXPECT_EQ(ran.status, step.status) << name << ": " << ran.out << ran.err;
        for (const std::string &text : step.says)
            EXPECT_THAT(ran.out + ran.err, ::testing::HasSubstr(text)) << name;
        for (const auto &[file, want] : step.same_as) {
            const Bytes got = read_bytes(home.file(file));
            EXPECT_FALSE(got.empty()) << name << ": " << file;
            EXPECT_TRUE(got == read_bytes(want.is_absolute() ? want : home.file(want.string())))
                << name << ": " << file;
        }
    }
}

// On the card's own directory (FAT).
inline std::vector<Sd2iecStep> sd2iec_card_table() {
    const auto original = card_original;
    return {
        {{"status", "8"}, 0, {"73,sd2iec v1.0.0ATENTDEAD0,00,00"}, {}},
        {{"dir", "8"}, 0, {"\"sd2iec", "\"ten.prg\"", "\"small.prg\"", "\"test.d64\"", "blocks free."}, {}},
        {{"dir", "8", "--json"}, 0, {"\"name\": \"ten.prg\", \"type\": \"prg\", \"blocks\": 41"}, {}},
        // The host file is named after the drive's name and type, which
        // this name holds already.
        {{"read", "8", "ten.prg"}, 0, {"10240 bytes"}, {{"ten.prg", original("TEN.PRG")}}},
        {{"read", "8", "small.prg", "-"}, 0, {}, {}},
        {{"write", "8", "big.bin", "big", "--type", "seq"}, 0, {"4000 bytes"}, {}},
        {{"write", "8", "game.prg"}, 0, {"3000 bytes"}, {}},
        {{"write", "8", "one.bin", "one", "--type", "usr"}, 0, {"1 byte"}, {}},
        {{"write", "8", "-", "piped", "--type", "seq"}, 0, {"6 bytes"}, {}, "piped\n"},
        {{"read", "8", "big", "big.copy", "--type", "seq"}, 0, {}, {{"big.copy", "big.bin"}}},
        {{"read", "8", "game", "game.copy"}, 0, {}, {{"game.copy", "game.prg"}}},
        {{"read", "8", "one", "one.copy", "--type", "usr"}, 0, {}, {{"one.copy", "one.bin"}}},
        {{"read", "8", "piped", "-"}, 0, {"piped"}, {}},
        {{"read", "8", "nothing", "--type", "seq"}, 1, {"62,file not found"}, {}},
        {{"command", "8", "i0"}, 0, {"00, ok,00,00"}, {}},
        // A 1541 says 31 (a command it does not know); sd2iec 30.
        {{"command", "8", "frobnicate"}, 1, {"30,syntax error"}, {}},
        {{"rename", "8", "game", "prog"}, 0, {"00, ok"}, {}},
        {{"scratch", "8", "one"}, 0, {"01,files scratched,01,00"}, {}},
        {{"dir", "8"}, 0, {"\"prog\"", "\"big\"", "seq"}, {}},
        // M-R: sd2iec answers only the addresses fast loaders probe; for
        // any other it sends its status buffer.
        {{"identify", "8"}, 0, {"device 8: *unknown*"}, {}},
        {{"memread", "8", "0x0300", "16", "mem.bin"}, 0, {}, {}},
        {{"cable", "8"}, 0, {"no parallel cable test"}, {}},
        {{"reset"}, 0, {"bus reset"}, {}},
        {{"status", "8"}, 0, {"73,"}, {}},
    };
}

// Inside TEST.D64, the drive in it from the start (startup8=CD:TEST.D64).
inline std::vector<Sd2iecStep> sd2iec_image_table() {
    const auto original = card_original;
    return {
        {{"status", "8"}, 0, {"00, ok,00,00"}, {}},
        {{"dir", "8"}, 0, {"\"testdisk", "\"inside\"", "\"hello\""}, {}},
        {{"read", "8", "inside", "inside.prg"}, 0, {"3000 bytes"}, {{"inside.prg", original("INSIDE.PRG")}}},
    };
}

} // namespace vestrik::tool::testing

// The chip-level 1541 (kind=1541-chip) through the library, as a client
// runs its own drive code: programs (assembled at build time) uploaded
// with the memory entry points, started by DOS commands, talking to the
// host on the bare lines (cbm_iec_*) and reading the head; how code ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "forever.h"
#include "head_capture.h"
#include "jump_table.h"
#include "leave_ram.h"
#include "port_state.h"
#include "media/g64.h"
#include "read_head.h"
#include "send_bits.h"
#include "toggle.h"
#include "until_atn.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
constexpr unsigned char device = 8;
// The iec plugin's line bits.
constexpr int data_line = 0x01, clock_line = 0x02;
// VIA2 port B ($1C00).
constexpr std::uint8_t motor_bit = 0x04, led_bit = 0x08, writable_bit = 0x10, no_sync_bit = 0x80;

class ChipDrive : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "chip1541-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "etc");
        std::mt19937 random(5);
        d64.resize(174848);
        for (auto &b : d64) b = static_cast<std::uint8_t>(random());
        std::ofstream(home / "disk.d64", std::ios::binary)
            .write(reinterpret_cast<const char *>(d64.data()), static_cast<std::streamsize>(d64.size()));
        ::setenv("VESTRIK_HOME", home.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(open_drive("kind=1541-chip\n"));
    }
    // Opens the driver anew with these settings (kind= and more) besides
    // the image.
    void open_drive(const std::string &settings) {
        if (handle) cbm_driver_close(handle);
        handle = nullptr;
        const char *build = std::getenv("VESTRIK_TEST_BUILD_DIR");
        std::ofstream(home / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=iec\n[iec]\nlocation=" << (build ? build : ".")
            << "/lib/libvestrik-iec.so\nlines=sim\n" << settings << "image=" << (home / "disk.d64").string()
            << "\n";
        ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0);
    }
    void TearDown() override {
        if (handle) cbm_driver_close(handle);
        fs::remove_all(home);
    }

    template <std::size_t N>
    void upload(const unsigned char (&program)[N], int at) {
        ASSERT_EQ(cbm_upload(handle, device, at, program, N), static_cast<int>(N));
    }
    void execute(int address) {
        const char command[] = {'M', '-', 'E', static_cast<char>(address & 0xFF), static_cast<char>(address >> 8)};
        ASSERT_EQ(cbm_exec_command(handle, device, command, sizeof command), 0);
    }
    std::string status() {
        char text[80] = {};
        cbm_device_status(handle, device, text, sizeof text);
        return text;
    }
    std::vector<std::uint8_t> peek(int address, std::size_t count) {
        std::vector<std::uint8_t> got(count);
        EXPECT_EQ(cbm_download(handle, device, address, got.data(), count), static_cast<int>(count));
        return got;
    }
    void poke(int address, std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(cbm_upload(handle, device, address, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    }
    // Runs port_state (uploaded first) and gives what it stored: port B of
    // VIA2 as the code found it, and 1 when a sync went by.
    std::vector<std::uint8_t> port_state_seen() {
        execute(port_state_start);
        EXPECT_TRUE(wait_for(clock_line, true)) << "the program started";
        EXPECT_TRUE(wait_for(clock_line, false)) << "the program finished";
        return peek(0x0500, 2);
    }
    // Waits for a line's state as the host sees the wires.
    bool wait_for(int line, bool asserted) {
        return ((cbm_iec_wait(handle, line, asserted ? 1 : 0) & line) != 0) == asserted;
    }

    fs::path home;
    std::vector<std::uint8_t> d64;
    cbm_handle handle = nullptr;
};

// The host's half of send_bits' protocol: each bit by the line the drive
// pulls, answered on the other one.
TEST_F(ChipDrive, UploadedCodeSendsBytesHandshakedOnTheLines) {
    upload(send_bits, send_bits_start);
    const std::vector<std::uint8_t> message = {'C', 'H', 'I', 'P', 0x00, 0xFF, 0xA5};
    std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(message.size())};
    block.insert(block.end(), message.begin(), message.end());
    ASSERT_EQ(cbm_upload(handle, device, 0x05FF, block.data(), block.size()), static_cast<int>(block.size()));
    execute(send_bits_start);
    std::vector<std::uint8_t> got;
    for (std::size_t n = 0; n < message.size(); ++n) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            int lines = 0;
            for (int polls = 0; polls < 100000 && !lines; ++polls) lines = cbm_iec_poll(handle) & (data_line | clock_line);
            ASSERT_TRUE(lines == data_line || lines == clock_line) << "byte " << n << " bit " << bit << ": " << lines;
            const bool one = lines == data_line;
            const int mine = one ? clock_line : data_line;
            cbm_iec_set(handle, mine);
            ASSERT_TRUE(wait_for(lines, false)) << "the drive let its line go";
            cbm_iec_release(handle, mine);
            value |= (one ? 1u : 0u) << bit;
        }
        got.push_back(static_cast<std::uint8_t>(value));
    }
    EXPECT_EQ(got, message);
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

// The head over track 18 (where it rests): what the program framed after a
// sync are bytes of the GCR track the D64 turns into.
TEST_F(ChipDrive, UploadedCodeReadsTheHead) {
    upload(read_head, read_head_start);
    execute(read_head_start);
    ASSERT_TRUE(wait_for(clock_line, true)) << "the program started";
    ASSERT_TRUE(wait_for(clock_line, false)) << "the program finished";
    std::vector<std::uint8_t> got(40);
    ASSERT_EQ(cbm_download(handle, device, 0x0500, got.data(), got.size()), 40);
    std::string reason;
    const auto tracks = vestrik::media::g64_from_d64(d64, &reason);
    ASSERT_TRUE(tracks) << reason;
    const std::vector<std::uint8_t> &track = tracks->track(18)->bytes;
    EXPECT_TRUE(vestrik_test::framed_after_a_sync(track, got)) << "not what the head passes after a sync";
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

TEST_F(ChipDrive, CodeThatCallsTheRomEndsWithAStatusNamingWhere) {
    upload(leave_ram, leave_ram_start);
    execute(leave_ram_start);
    EXPECT_EQ(status(), "79,NO ROM: CODE WENT TO $F8E0 FROM $0301,00,00\r");
    // The drive goes on as before.
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

TEST_F(ChipDrive, UserCommandsRunTheJumpTable) {
    ASSERT_EQ(jump_table_start, 0x0500u);
    upload(jump_table, jump_table_start);
    ASSERT_EQ(cbm_exec_command(handle, device, "U3", 2), 0);
    EXPECT_TRUE(wait_for(clock_line, true));
    EXPECT_TRUE(wait_for(clock_line, false));
    EXPECT_EQ(status(), "00, OK,00,00\r");
    ASSERT_EQ(cbm_exec_command(handle, device, "U4", 2), 0);
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

// B-E reads a block into its channel's buffer and runs it: code on the
// disk (position-independent: the buffer is the DOS's choice).
TEST_F(ChipDrive, BlockExecuteRunsCodeFromTheDisk) {
    std::copy(std::begin(toggle), std::end(toggle), d64.begin()); // 1/0
    std::fstream(home / "disk.d64", std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char *>(d64.data()), static_cast<std::streamsize>(sizeof toggle));
    ASSERT_EQ(cbm_open(handle, device, 2, "#", 1), 0);
    ASSERT_EQ(cbm_exec_command(handle, device, "B-E:2 0 1 0", 11), 0);
    EXPECT_TRUE(wait_for(clock_line, true));
    EXPECT_TRUE(wait_for(clock_line, false));
    EXPECT_EQ(status(), "00, OK,00,00\r");
    cbm_close(handle, device, 2);
}

// ATN from the host ends code that watches for it, and the DOS then serves
// that very ATN: the command sent gets through.
TEST_F(ChipDrive, AtnEndsCodeAndTheDosServesIt) {
    upload(until_atn, until_atn_start);
    execute(until_atn_start);
    ASSERT_TRUE(wait_for(clock_line, true));
    ASSERT_EQ(cbm_exec_command(handle, device, "UI+", 3), 0);
    EXPECT_EQ(status(), "00, OK,00,00\r");
    // Once more, as the code is gone and the DOS has the wires.
    std::vector<std::uint8_t> ram(4);
    ASSERT_EQ(cbm_download(handle, device, until_atn_start, ram.data(), ram.size()), 4);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), until_atn));
}

TEST_F(ChipDrive, BusResetEndsCodeThatNeverReturns) {
    upload(forever, forever_start);
    execute(forever_start);
    ASSERT_TRUE(wait_for(data_line, true));
    EXPECT_EQ(cbm_reset(handle), 0);
    EXPECT_EQ(status().substr(0, 3), "73,");
}

// M-R and M-W of the I/O area reach the VIAs on the board: port B of VIA2
// gives the write-protect sense and SYNC of the mechanism, and what is
// written there turns the motor and the LED on (the code that runs next
// finds them so, and with the motor on the disk turns under the head). A
// reset of the drive turns both off again. The DOS-level 1541 keeps its
// register model, where a byte written reads back as it was.
TEST_F(ChipDrive, MemoryCommandsReachTheVias) {
    upload(port_state, port_state_start);
    const std::uint8_t found = peek(0x1C00, 1)[0];
    EXPECT_EQ(found & (motor_bit | led_bit | writable_bit | no_sync_bit), writable_bit | no_sync_bit)
        << "motor, LED off, writable, no sync: " << int(found);
    for (const int copy : {0x1C10, 0x1FF0, 0x3C00, 0x7C00}) EXPECT_EQ(peek(copy, 1)[0], found) << copy;
    EXPECT_EQ(peek(0x1C02, 1)[0], 0x6F) << "VIA2's directions as the DOS sets them";
    EXPECT_EQ(port_state_seen(), (std::vector<std::uint8_t>{found, 0})) << "the disk stands still";

    poke(0x1C00, {static_cast<std::uint8_t>(found | motor_bit | led_bit)});
    EXPECT_EQ(peek(0x1C00, 1)[0] & (motor_bit | led_bit | writable_bit), motor_bit | led_bit | writable_bit);
    const auto on = port_state_seen();
    EXPECT_EQ(on[0] & (motor_bit | led_bit), motor_bit | led_bit) << "the code finds motor and LED on";
    EXPECT_EQ(on[1], 1) << "with the motor on the disk turns: a sync passed";
    EXPECT_EQ(status(), "00, OK,00,00\r");

    ASSERT_EQ(cbm_exec_command(handle, device, "UJ", 2), 0);
    EXPECT_EQ(status().substr(0, 3), "73,");
    EXPECT_EQ(peek(0x1C00, 1)[0] & (motor_bit | led_bit), 0) << "a reset turns both off";

    for (const auto &[settings, writable] : {std::pair{"kind=1541-chip\nreadonly=1\n", false}, {"kind=1541-chip\n", true}}) {
        ASSERT_NO_FATAL_FAILURE(open_drive(settings));
        EXPECT_EQ((peek(0x1C00, 1)[0] & writable_bit) != 0, writable) << settings;
    }
    ASSERT_NO_FATAL_FAILURE(open_drive("kind=vdrive\n"));
    poke(0x1C00, {led_bit});
    EXPECT_EQ(peek(0x1C00, 1)[0], led_bit) << "the DOS-level drive's register model";
}

// A timer of VIA2 started by M-W counts down in the drive's time: two M-R
// of it differ by the bus time that passed between them (1 MHz).
TEST_F(ChipDrive, ViaTimerCountsDownBetweenTwoReads) {
    using Clock = long long (*)(cbm_handle);
    const auto clock = reinterpret_cast<Clock>(cbm_get_plugin_function_address("vestrik_iec_clock_ns"));
    ASSERT_NE(clock, nullptr);
    poke(0x1C08, {0xFF, 0xFF}); // T2 one-shot from $FFFF
    const auto first = peek(0x1C08, 2);
    const long long between = clock(handle);
    const auto second = peek(0x1C08, 2);
    const long long elapsed_us = (clock(handle) - between) / 1000;
    ASSERT_LT(elapsed_us, 60000) << "the counter would wrap";
    const unsigned a = first[0] | first[1] << 8, b = second[0] | second[1] << 8;
    const long long counted = (a - b) & 0xFFFF;
    EXPECT_GT(counted, 0);
    // Both reads happen at the same point of their commands.
    EXPECT_NEAR(static_cast<double>(counted), static_cast<double>(elapsed_us), 5.0) << a << " " << b;
}

// An M-R is the DOS's own load of each byte in turn: a read of the port or
// timer register clears its flag as it would for drive code, so the flag
// register read after it in the same command shows it clear.
TEST_F(ChipDrive, ReadsClearTheFlagsAsTheDrivesOwnReadsDo) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, std::vector<std::uint8_t>>> set_up;
        int cleared_by;
        int flags;
        std::uint8_t flag;
    };
    const Case cases[] = {
        // Byte ready to CA1 (SOE high) with the disk turning.
        {"VIA2 CA1 by $1C01", {{0x1C0C, {0xEE}}, {0x1C00, {0x6C}}}, 0x1C01, 0x1C0D, 0x02},
        // VIA1's T1 is not enabled as an interrupt: nothing acknowledges it.
        {"VIA1 T1 by $1804", {{0x1804, {0x10, 0x00}}}, 0x1804, 0x180D, 0x40},
        {"VIA2 T2 by $1C08", {{0x1C08, {0x10, 0x00}}}, 0x1C08, 0x1C0D, 0x20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &[address, bytes] : c.set_up) poke(address, bytes);
        EXPECT_EQ(peek(c.flags, 1)[0] & c.flag, c.flag) << "the flag is up";
        const auto through = peek(c.cleared_by, static_cast<std::size_t>(c.flags - c.cleared_by + 1));
        EXPECT_EQ(through.back() & c.flag, 0) << "cleared by the read before it";
    }
    ASSERT_EQ(cbm_exec_command(handle, device, "UJ", 2), 0);
}

} // namespace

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
        const char *build = std::getenv("VESTRIK_TEST_BUILD_DIR");
        std::ofstream(home / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=iec\n[iec]\nlocation=" << (build ? build : ".")
            << "/lib/libvestrik-iec.so\nlines=sim\nkind=1541-chip\nimage=" << (home / "disk.d64").string() << "\n";
        ::setenv("VESTRIK_HOME", home.c_str(), 1);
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

} // namespace

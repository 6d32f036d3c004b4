// The 1541 board running small drive programs (assembled at build time):
// bus lines through VIA1 with the ATN acknowledge, the head through VIA2
// with byte ready on SO, how code ends, and interrupts while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "atn_answer.h"
#include "emu/c1541/board.h"
#include "head_capture.h"
#include "idle_with_irqs.h"
#include "jam.h"
#include "leave_ram.h"
#include "media/g64.h"
#include "read_head.h"
#include "toggle.h"

namespace {

using vestrik::emu::Cycle;
using vestrik::emu::never;
using vestrik::emu::c1541::Board;
using vestrik::emu::c1541::SerialLines;
using namespace vestrik::media;

struct Drive {
    std::array<std::uint8_t, Board::ram_size> ram{};
    Board board{ram.data(), 8};

    template <std::size_t N>
    void load(const unsigned char (&program)[N], unsigned at) {
        std::copy(program, program + N, ram.begin() + at);
    }
    // Runs to the end of the code (or the cycle budget); the cycles of
    // every change of the drive's pulls, with the pulls after it.
    std::vector<std::pair<Cycle, SerialLines>> run_out(Cycle budget = 1'000'000) {
        std::vector<std::pair<Cycle, SerialLines>> changes;
        const Cycle end = board.now() + budget;
        while (board.running() && board.now() < end) {
            const Cycle changed = board.run(end);
            if (changed != never) changes.emplace_back(changed, board.pulls());
        }
        return changes;
    }
};

TEST(Board, CodeDrivesTheLinesAndReturnsToTheDos) {
    Drive d;
    d.load(toggle, toggle_start);
    d.board.idle_until(5000);
    d.board.start(toggle_start);
    EXPECT_EQ(d.board.pulls(), SerialLines{});
    const auto changes = d.run_out();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].second.clock);
    EXPECT_FALSE(changes[0].second.data);
    EXPECT_EQ(changes[1].second, SerialLines{});
    // LDA # STA: the store's write is the 6th cycle; the loop takes 20 x 5 - 1.
    EXPECT_EQ(changes[0].first, 5000u + 5);
    EXPECT_EQ(changes[1].first - changes[0].first, 2u + 99 + 2 + 4);
    EXPECT_EQ(d.board.outcome().end, Board::End::returned);
    EXPECT_EQ(d.board.outcome().from, toggle_start + sizeof toggle - 1) << "the RTS";
}

TEST(Board, AtnAcknowledgeInHardwareAndByHand) {
    Drive d;
    d.load(atn_answer, atn_answer_start);
    d.board.start(atn_answer_start);
    d.run_out(500); // waiting for ATN
    ASSERT_TRUE(d.board.running());
    // ATN asserted: DATA is pulled by the XOR at once, no code involved.
    EXPECT_TRUE(d.board.set_others({true, false, false}, d.board.now()));
    EXPECT_TRUE(d.board.pulls().data);
    // The code sets ATNA = ATN: DATA goes.
    const auto answered = d.run_out(100);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_FALSE(answered[0].second.data);
    // ATN released with ATNA still 1: pulled again until the code clears it.
    EXPECT_TRUE(d.board.set_others({false, false, false}, d.board.now()));
    EXPECT_TRUE(d.board.pulls().data);
    const auto cleared = d.run_out(100);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_FALSE(cleared[0].second.data);
    EXPECT_EQ(d.board.outcome().end, Board::End::returned);
    // The CLK and DATA the others pull read back through VIA1.
    EXPECT_FALSE(d.board.set_others({false, true, true}, d.board.now()));
    EXPECT_EQ(d.board.read(0x1800) & 0x85, 0x05);
}

TEST(Board, ReadsTheHeadThroughByteReady) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> d64(174848);
    for (auto &b : d64) b = static_cast<std::uint8_t>(random());
    std::string reason;
    const auto disk = g64_from_d64(d64, &reason);
    ASSERT_TRUE(disk) << reason;
    Drive d;
    d.board.mechanism().insert(&*disk, false, 0);
    d.load(read_head, read_head_start);
    d.board.idle_until(1000);
    d.board.start(read_head_start);
    d.run_out(400'000);
    ASSERT_EQ(d.board.outcome().end, Board::End::returned);
    EXPECT_FALSE(d.board.mechanism().motor_on());
    // The 40 bytes are what the head framed after one of track 18's syncs
    // (the head rests there): the block's bytes, and of the next sync only
    // its first $FF (over the rest no byte ready comes).
    const std::vector<std::uint8_t> &track = disk->track(18)->bytes;
    const auto got = std::vector<std::uint8_t>(d.ram.begin() + 0x500, d.ram.begin() + 0x528);
    ASSERT_TRUE(got[0] == 0x52 || got[0] == 0x55) << int(got[0]);
    EXPECT_TRUE(vestrik_test::framed_after_a_sync(track, got)) << "not what the head passes after a sync";
}

TEST(Board, HowCodeEnds) {
    {
        Drive d;
        d.load(leave_ram, leave_ram_start);
        d.board.start(leave_ram_start);
        d.run_out();
        EXPECT_EQ(d.board.outcome().end, Board::End::left_ram);
        EXPECT_EQ(d.board.outcome().address, 0xF8E0);
        EXPECT_EQ(d.board.outcome().from, leave_ram_start + 1) << "the JSR";
    }
    {
        Drive d;
        d.load(jam, jam_start);
        d.board.start(jam_start);
        d.run_out();
        EXPECT_EQ(d.board.outcome().end, Board::End::jammed);
        EXPECT_EQ(d.board.outcome().address, jam_start + 1);
    }
    {
        // JMP ($FFFC): a reset of the drive.
        Drive d;
        const unsigned char reset[] = {0x6C, 0xFC, 0xFF};
        d.load(reset, 0x0300);
        d.board.start(0x0300);
        d.run_out();
        EXPECT_EQ(d.board.outcome().end, Board::End::reset);
    }
    {
        // $2303 is RAM again (a mirror) and runs; $1000 is nothing: left.
        Drive d;
        const unsigned char code[] = {0x4C, 0x03, 0x23, 0x4C, 0x00, 0x10};
        d.load(code, 0x0300);
        d.board.start(0x0300);
        d.run_out();
        EXPECT_EQ(d.board.outcome().end, Board::End::left_ram);
        EXPECT_EQ(d.board.outcome().address, 0x1000);
        EXPECT_EQ(d.board.outcome().from, 0x2303);
    }
}

TEST(Board, ControllerInterruptsWhileCodeRunsWithIrqsOn) {
    Drive d;
    d.load(idle_with_irqs, idle_with_irqs_start);
    d.board.start(idle_with_irqs_start);
    const Cycle start = d.board.now();
    d.run_out(200'000);
    ASSERT_EQ(d.board.outcome().end, Board::End::returned);
    EXPECT_EQ(d.ram[0x600], 0x42);
    // 48 x 256 x 5 cycles of loop, and 7 + 6 for each interrupt of the
    // 14.85 ms timer (4 of them).
    const Cycle took = d.board.now() - start;
    EXPECT_GE(took, 48u * 256 * 5);
    EXPECT_LE(took, 48u * 256 * 5 + 48 * 5 + 100 + 4 * 13);
    EXPECT_GT(took, 48u * 256 * 5 + 3 * 13) << "the interrupts took their cycles";
}

// Between programs (the DOS idle, I = 0) the chips are live: set up as the
// DOS leaves them from power-on, the disk turning once the motor is on, the
// controller's T1 interrupt acknowledged by the DOS's handler, the bytes
// going by latched on CA1 when SOE lets them. A reset turns the motor and
// the LED off and leaves the head where it was.
TEST(Board, BetweenProgramsTheChipsIdleAsTheDosKeepsThem) {
    std::vector<std::uint8_t> d64(174848, 0x4B);
    std::string reason;
    const auto disk = g64_from_d64(d64, &reason);
    ASSERT_TRUE(disk) << reason;
    Drive d;
    d.board.mechanism().insert(&*disk, false, 0);
    EXPECT_EQ(d.board.read(0x1C02), 0x6F);
    EXPECT_EQ(d.board.read(0x1C0C), 0xEC);
    EXPECT_EQ(d.board.read(0x1C0E), 0xC0 | 0x80);
    EXPECT_EQ(d.board.read(0x1C00) & 0x1F, 0x10 | (34 & 3)) << "motor, LED off; writable; the head's coil";

    d.board.write(0x1C0C, 0xEE);
    d.board.write(0x1C00, static_cast<std::uint8_t>(d.board.read(0x1C00) | 0x0C));
    ASSERT_TRUE(d.board.mechanism().motor_on() && d.board.mechanism().led_on());
    d.board.idle_until(10'000'000); // 10 s: 673 controller interrupts
    EXPECT_EQ(d.board.via2().flags() & 0x40, 0) << "T1 acknowledged as the DOS does";
    EXPECT_FALSE(d.board.via2().irq());
    EXPECT_EQ(d.board.via2().flags() & 0x02, 0x02) << "a byte went by";
    const std::uint8_t byte = d.board.read(0x1C01);
    EXPECT_EQ(byte, d.board.mechanism().data(d.board.now())) << "the PA latch holds the last byte framed";
    EXPECT_EQ(d.board.via2().flags() & 0x02, 0) << "the read cleared it";

    d.board.power_on();
    EXPECT_FALSE(d.board.mechanism().motor_on());
    EXPECT_FALSE(d.board.mechanism().led_on());
    EXPECT_EQ(d.board.mechanism().position(), 34);
    EXPECT_EQ(d.board.read(0x1C0C), 0xEC);
}

} // namespace

// realtime=yes: what the backend asks of the host and when, through the
// stand-in's tuning calls (logged; refused unless the board allows them).
#include "standin_fixture.h"

namespace gpio_test {
namespace {

std::string log_text() { return vestrik_gpiod_standin_tuning_log(); }

// A host that permits every tuning call, and keys asking for realtime=.
Keys permitting() {
    Keys board = pi_wiring();
    board["tuning"] = "allow";
    return board;
}
Keys realtime(const char *cpu = nullptr) {
    Keys keys = pi_wiring();
    keys["realtime"] = "yes";
    if (cpu)
        keys["cpu"] = cpu;
    return keys;
}

TEST_F(StandinTest, RealtimeLocksPinsAndRaisesOnlyInsideWindows) {
    hardware(permitting());
    std::string reason;
    gpio::GpioLines *lines = open(realtime("2"), &reason);
    ASSERT_TRUE(lines) << reason;
    EXPECT_TRUE(lines->warnings().empty());
    // At open: memory locked, pinned, real-time scheduling tried once.
    EXPECT_EQ(log_text(), "lock pin 2 fifo normal");
    EXPECT_EQ(lines->describe(), "GPIO lines of gpiochip0: ATN 17 CLK 27 DATA 22 RESET 23; realtime");

    lines->wait(line_clock, line_clock, lines->now() + microseconds(50), Pace::spin);
    lines->hold(lines->now() + microseconds(20), Pace::spin);
    EXPECT_EQ(log_text(), "lock pin 2 fifo normal fifo"); // raised once for the window
    lines->wait(line_clock, line_clock, lines->now() + microseconds(50), Pace::relaxed);
    lines->hold(lines->now() + microseconds(200), Pace::relaxed);
    EXPECT_EQ(log_text(), "lock pin 2 fifo normal fifo normal"); // dropped once for the hold-off
    lines->hold(lines->now() + microseconds(20), Pace::spin);
    close();
    // Closing drops the policy, the pinning and the lock.
    EXPECT_EQ(log_text(), "lock pin 2 fifo normal fifo normal fifo normal unpin unlock");
}

TEST_F(StandinTest, RealtimeRefusedFallsBackWithAWarningForEachStep) {
    hardware(pi_wiring()); // the stand-in refuses tuning unless allowed
    std::string reason;
    gpio::GpioLines *lines = open(realtime(), &reason);
    ASSERT_TRUE(lines) << reason;
    ASSERT_EQ(lines->warnings().size(), 3u);
    EXPECT_NE(lines->warnings()[0].find("realtime=yes: locking the memory is not permitted"), std::string::npos);
    EXPECT_NE(lines->warnings()[0].find("memlock"), std::string::npos);
    EXPECT_NE(lines->warnings()[1].find("realtime=yes: pinning to a CPU is not permitted"), std::string::npos);
    EXPECT_NE(lines->warnings()[2].find("realtime=yes: real-time scheduling is not permitted"), std::string::npos);
    EXPECT_NE(lines->warnings()[2].find("rtprio"), std::string::npos);
    EXPECT_NE(lines->describe().find("; realtime in part"), std::string::npos);
    // Refused once, never asked again; the lines work all the same.
    lines->wait(line_clock, line_clock, lines->now() + microseconds(50), Pace::spin);
    lines->drive(line_atn, 0);
    EXPECT_EQ(vestrik_gpiod_standin_wires(), line_atn);
    close();
    EXPECT_EQ(log_text(), "lock! pin 1! fifo!");
}

TEST_F(StandinTest, ACpuThatDoesNotExistIsAWarningNotARefusal) {
    hardware(permitting());
    std::string reason;
    gpio::GpioLines *lines = open(realtime("9"), &reason); // the stand-in's host has 4 CPUs
    ASSERT_TRUE(lines) << reason;
    ASSERT_EQ(lines->warnings().size(), 1u);
    EXPECT_EQ(lines->warnings()[0], "realtime=yes: cpu=9 does not exist (this host has CPUs 0 to 3); the thread is not pinned.");
    close();
    EXPECT_EQ(log_text(), "lock fifo normal unlock");
}

TEST_F(StandinTest, WithoutRealtimeTheHostIsLeftAlone) {
    hardware(permitting());
    std::string reason;
    gpio::GpioLines *lines = open(pi_wiring(), &reason);
    ASSERT_TRUE(lines) << reason;
    lines->wait(line_clock, line_clock, lines->now() + microseconds(50), Pace::spin);
    close();
    EXPECT_EQ(log_text(), "");
}

// The gaps a wait reports: what the engine turns into "host timing overrun".
TEST_F(StandinTest, SpinWaitsReportTheLongestStretchTheHostWasNotLooking) {
    hardware(pi_wiring());
    std::string reason;
    gpio::GpioLines *lines = open(pi_wiring(), &reason);
    ASSERT_TRUE(lines) << reason;
    // Polling alone: the stand-in's host reads at least every 20 µs.
    WaitResult idle = lines->wait(line_clock, line_clock, lines->now() + microseconds(500), Pace::spin);
    EXPECT_FALSE(idle.met);
    EXPECT_LE(idle.largest_gap, microseconds(21));
    EXPECT_GT(idle.largest_gap, 0);
    // A spin hold that ends late (the host was away) shows in the next wait.
    lines->hold(lines->now() + microseconds(10), Pace::spin);
    vestrik_gpiod_standin_probe(0, 0); // 1 µs passes: no overrun
    WaitResult after_hold = lines->wait(line_clock, 0, lines->now() + microseconds(10), Pace::spin);
    EXPECT_TRUE(after_hold.met);
    EXPECT_LT(after_hold.largest_gap, microseconds(5));
    // Time the host spends elsewhere between two accesses counts too.
    lines->read();
    const int64_t away = vestrik_gpiod_standin_now();
    while (vestrik_gpiod_standin_now() < away + 100000)
        vestrik_gpiod_standin_probe(0, 0);
    WaitResult late = lines->wait(line_clock, 0, lines->now() + microseconds(10), Pace::spin);
    EXPECT_GE(late.largest_gap, microseconds(100));
    // Relaxed waits sleep on purpose and report nothing.
    WaitResult relaxed = lines->wait(line_clock, line_clock, lines->now() + milliseconds(3), Pace::relaxed);
    EXPECT_FALSE(relaxed.met);
    EXPECT_EQ(relaxed.largest_gap, 0);
}

} // namespace
} // namespace gpio_test

#include "sim_fixture.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace iec_test {
namespace {

namespace fs = std::filesystem;


TEST(IecEngine, StatusAfterPowerOnThenClearedByReading) {
    SimBus bus(Keys{});
    EXPECT_EQ(bus.status(), "73,CBM DOS V2.6 1541,00,00\r");
    EXPECT_TRUE(bus.engine().eoi());
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, FileWrittenAndReadBackOverTheWires) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}});
    ASSERT_EQ(bus.command("N:WIRES,01"), 0);
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    for (std::size_t size : {std::size_t{1}, std::size_t{254}, std::size_t{3000}}) {
        const Bytes data = pattern(size, static_cast<unsigned>(size));
        const std::string name = "F" + std::to_string(size) + ",S,W";
        ASSERT_EQ(bus.write_file(name, data), 0) << size;
        EXPECT_EQ(bus.status(), "00, OK,00,00\r") << size;
        EXPECT_EQ(bus.read_file("F" + std::to_string(size) + ",S,R"), data) << size;
    }
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, NoDeviceAtTheAddress) {
    SimBus bus(Keys{});
    EXPECT_NE(bus.engine().listen(9, 15), 0);
    EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
    EXPECT_NE(bus.engine().talk(9, 15), 0);
    EXPECT_EQ(bus.status(8).substr(0, 2), "73");
}

TEST(IecEngine, AbsentDriveBesideAWorkingOne) {
    SimBus bus(Keys{{"devices", "8,9"}, {"faults", "absent"}});
    EXPECT_NE(bus.engine().listen(8, 15), 0);
    EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
    EXPECT_EQ(bus.status(9).substr(0, 2), "73");
    EXPECT_EQ(bus.engine().reset(), 0);
    EXPECT_NE(bus.engine().talk(8, 15), 0);
    EXPECT_EQ(bus.status(9).substr(0, 2), "73");
}

TEST(IecEngine, UnaddressedDriveDropsOutSoTheOtherAnswers) {
    SimBus bus(Keys{{"devices", "8,9"}});
    EXPECT_EQ(bus.command("UI", 9), 0);
    EXPECT_EQ(bus.status(9).substr(0, 2), "73");
    EXPECT_EQ(bus.status(8).substr(0, 2), "73") << "drive 8 saw only frames for 9";
    EXPECT_NE(bus.engine().listen(10, 15), 0);
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, OneByteAndLongStreamsEndWithEoiOnTheLastByte) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}});
    bus.command("N:EOI,01");
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5000}}) {
        const Bytes data = pattern(size, 7);
        ASSERT_EQ(bus.write_file("E,S,W", data), 0);
        ASSERT_EQ(bus.engine().open(8, 3), 0);
        bus.engine().write(reinterpret_cast<const uint8_t *>("E,S,R"), 5);
        bus.engine().unlisten();
        ASSERT_EQ(bus.engine().talk(8, 3), 0);
        Bytes got(size + 10);
        // One call asks for more than there is: it stops at the EOI byte.
        EXPECT_EQ(bus.engine().read(got.data(), got.size()), static_cast<int>(size));
        EXPECT_TRUE(bus.engine().eoi());
        got.resize(size);
        EXPECT_EQ(got, data);
        // Reading again after EOI: the stream is over.
        EXPECT_EQ(bus.engine().read(got.data(), 1), 0);
        bus.engine().untalk();
        bus.engine().close(8, 3);
        bus.command("S:E");
    }
}

TEST(IecEngine, UntalkBetweenBytesLosesNothing) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}});
    bus.command("N:PAUSE,01");
    const Bytes data = pattern(600, 9);
    ASSERT_EQ(bus.write_file("P,S,W", data), 0);
    EXPECT_EQ(bus.read_in_pieces("P,S,R", 7), data);
}

TEST(IecEngine, FastTalkerAfterUiMinus) {
    SimBus bus(Keys{});
    // The drive then keeps CLK released 34 µs a bit instead of 75.
    EXPECT_EQ(bus.command("UI-"), 0);
    const std::string first = bus.status();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '\r');
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.command("UI+"), 0);
    bus.status();
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
}

// Each fault: the operation ends with an error (never wrong bytes reported
// as good, never a hang), and after a bus RESET the drive answers again.
TEST(IecEngine, FaultsOnTheWiresEndCleanlyAndResetRecovers) {
    ScratchImage scratch;
    const Bytes data = pattern(2000, 5);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:FAULTS,01");
        ASSERT_EQ(setup.write_file("DATA,S,W", data), 0);
    }
    enum class Op { read, write };
    enum class Outcome { fails, works, either };
    const struct {
        const char *faults;
        Op op;
        Outcome outcome;
    } cases[] = {
        {"stop:200", Op::read, Outcome::fails},
        {"stop:200", Op::write, Outcome::fails},
        {"reset:300", Op::read, Outcome::fails},
        {"reset:300", Op::write, Outcome::fails},
        {"stuck-clk:150", Op::read, Outcome::fails},
        {"stuck-clk:150", Op::write, Outcome::fails},
        {"stuck-data:150", Op::read, Outcome::fails},
        {"stuck-data:150", Op::write, Outcome::fails},
        // Acknowledgement near the 1 ms limit, and jitter the timings allow.
        {"slow:900", Op::read, Outcome::works},
        {"slow:900", Op::write, Outcome::works},
        {"jitter:20,seed:3", Op::read, Outcome::works},
        {"jitter:20,seed:11", Op::write, Outcome::works},
        // Jitter past the phases: bytes get lost, but never reported good.
        {"jitter:60,seed:5", Op::read, Outcome::either},
        {"jitter:60,seed:6", Op::write, Outcome::either},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.faults) + (c.op == Op::read ? " read" : " write"));
        SimBus bus(Keys{{"image", scratch.path()}, {"faults", c.faults}});
        bool worked = false;
        if (c.op == Op::read) {
            const Bytes got = bus.read_file("DATA,S,R");
            worked = got.size() == data.size();
            // What did arrive is what the drive sent.
            EXPECT_LE(got.size(), data.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        } else {
            worked = bus.write_file("COPY,S,W", data) == 0;
        }
        if (c.outcome != Outcome::either) {
            EXPECT_EQ(worked, c.outcome == Outcome::works);
        } else {
            if (worked && c.op == Op::write) {
                SimBus check(Keys{{"image", scratch.path()}});
                EXPECT_EQ(check.read_file("COPY,S,R"), data) << "a write reported good is good";
            }
            continue; // the jitter stays: no recovery to show
        }
        EXPECT_EQ(bus.engine().reset(), 0) << describe(bus.engine().last_error());
        EXPECT_EQ(bus.status().substr(0, 2), "73");
        EXPECT_EQ(bus.read_file("DATA,S,R"), data) << "the drive works again after RESET";
        if (c.outcome == Outcome::works && c.op == Op::write) {
            EXPECT_EQ(bus.read_file("COPY,S,R"), data);
        }
        bus.command("S:COPY");
        EXPECT_EQ(bus.wires().collisions(), 0u);
    }
}

// A drive whose reactions jitter past the host's phases (30 µs on top of a
// 13 µs look at a 40 µs CLK release) loses a bit of a command byte now and
// then: that byte is a frame error, and the drive, still waiting in the
// middle of it, is given the CLK release it waits for, so the next frame
// finds it there (it was taken for absent: "no device", check the cable).
TEST(IecEngine, ADriveThatLostABitIsFoundAgainByTheNextFrame) {
    for (const int seed : {1, 2, 6, 8}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SimBus bus(Keys{{"faults", "jitter:30,seed:" + std::to_string(seed)}});
        Engine &host = bus.engine();
        std::vector<BusError> errors;
        std::string status;
        for (int attempt = 0; attempt < 4 && status.empty(); ++attempt) {
            if (host.talk(8, 15) != 0) {
                errors.push_back(host.last_error());
                continue;
            }
            uint8_t line[64];
            const int got = host.read(line, sizeof line);
            host.untalk();
            if (got > 0)
                status.assign(reinterpret_cast<const char *>(line), static_cast<std::size_t>(got));
        }
        ASSERT_FALSE(errors.empty()) << "the first frame lost no bit: nothing shown";
        EXPECT_EQ(errors.front(), BusError::frame);
        for (const BusError error : errors)
            EXPECT_NE(error, BusError::not_present) << describe(error);
        EXPECT_EQ(status.substr(0, 3), "73,");
        EXPECT_EQ(bus.wires().collisions(), 0u);
    }
}

// A party that pulls DATA and never lets go, not even on RESET.
class DataHolder final : public sim::TimedDevice {
public:
    void wake(sim::Bus &bus, int) override { bus.drive(id(), line_data, 0); }
    void wires_changed(sim::Bus &, unsigned, unsigned) override {}
};

// A loaded host that looks away now and then (host-stalls=): a stall inside
// a byte from the drive makes the byte suspect, and the engine says so
// rather than guessing; no byte is ever reported good and wrong.
TEST(IecEngine, HostStallsGiveCleanErrorsNeverWrongBytes) {
    ScratchImage scratch;
    const Bytes data = pattern(1500, 8);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:STALLS,01");
        ASSERT_EQ(setup.write_file("DATA,S,W", data), 0);
    }
    int overruns = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SimBus bus(Keys{{"image", scratch.path()},
                        {"host-stalls", "every:300,length:60,seed:" + std::to_string(seed)}});
        Engine &host = bus.engine();
        ASSERT_EQ(host.open(8, 2), 0);
        host.write(reinterpret_cast<const uint8_t *>("DATA,S,R"), 8);
        host.unlisten();
        ASSERT_EQ(host.talk(8, 2), 0);
        Bytes got(data.size() + 1);
        const int count = host.read(got.data(), got.size());
        if (count != static_cast<int>(data.size()) && host.last_error() == BusError::host_overrun)
            ++overruns;
        got.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        EXPECT_LE(got.size(), data.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        host.untalk();
        host.close(8, 2);
        EXPECT_GT(bus.backend().lines().stalls(), 0u);
    }
    EXPECT_GT(overruns, 0) << "some stall fell inside a byte";
}

TEST(IecEngine, LineStuckThroughResetIsReportedAsBusStuck) {
    // The holder outlives the bus: the engine lets go of the lines, on the
    // bus, when it closes.
    DataHolder holder;
    SimBus bus(Keys{});
    bus.wires().attach(holder);
    holder.schedule(0, bus.wires().now() + microseconds(5));
    EXPECT_NE(bus.engine().reset(), 0);
    EXPECT_EQ(bus.engine().last_error(), BusError::bus_stuck);
    EXPECT_NE(bus.engine().listen(8, 15), 0) << "no clean frame on a stuck bus";
}

TEST(IecEngine, LineLevelAccess) {
    SimBus bus(Keys{});
    EXPECT_EQ(bus.engine().poll(), 0u);
    bus.engine().set_release(line_atn, 0);
    // The drive acknowledges ATN by pulling DATA within a microsecond.
    EXPECT_EQ(bus.engine().wait(line_data, true) & (line_atn | line_data), line_atn | line_data);
    bus.engine().set_release(0, line_atn);
    EXPECT_EQ(bus.engine().wait(line_data, false) & line_data, 0u);
}

TEST(IecEngine, AtnInTheMiddleOfAByteFromTheDrive) {
    SimBus bus(Keys{});
    Engine &host = bus.engine();
    ASSERT_EQ(host.talk(8, 15), 0);
    // Ready for data, then let the drive put out its first bit.
    host.wait(line_clock, false);
    host.set_release(0, line_data);
    host.wait(line_clock, true);
    host.wait(line_clock, false);
    // UNTALK now: the drive's next "DATA released?" check fails (ATN pulls
    // DATA in hardware), it lets go and serves the command.
    EXPECT_EQ(host.untalk(), 0);
    const std::string status = bus.status();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), '\r');
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, AtnInTheMiddleOfAByteToTheDrive) {
    SimBus bus(Keys{});
    Engine &host = bus.engine();
    bus.status();
    ASSERT_EQ(host.listen(8, 15), 0);
    // Ready to send; the drive answers ready for data; three bits go out.
    host.set_release(0, line_clock);
    host.wait(line_data, false);
    for (int bit = 0; bit < 3; ++bit) {
        host.set_release(line_clock, 0);
        bus.wires().advance(bus.wires().now() + microseconds(75));
        host.set_release(0, line_clock);
        bus.wires().advance(bus.wires().now() + microseconds(40));
    }
    // The drive drops the byte at its next ATN poll and serves UNLISTEN.
    EXPECT_EQ(host.unlisten(), 0);
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
}

// The host's lines with a slow host: after each wait that the filter picks
// the host looks away for `delay`, and says so.
class SlowLines final : public Lines {
public:
    SlowLines(Lines &inner, unsigned mask, unsigned want, Nanoseconds delay)
        : inner_(inner), mask_(mask), want_(want), delay_(delay) {}
    void drive(unsigned a, unsigned r) override { inner_.drive(a, r); }
    unsigned driven() const override { return inner_.driven(); }
    Sample read() override { return inner_.read(); }
    Nanoseconds now() override { return inner_.now(); }
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override {
        WaitResult result = inner_.wait(mask, want, deadline, pace);
        if (result.met && mask == mask_ && want == want_) {
            inner_.hold(inner_.now() + delay_, pace);
            result.largest_gap = delay_;
        }
        return result;
    }
    void hold(Nanoseconds until, Pace pace) override { inner_.hold(until, pace); }

private:
    Lines &inner_;
    unsigned mask_, want_;
    Nanoseconds delay_;
};

TEST(IecEngine, SlowHostTalkerGetsEoiFromTheDriveAndStillDeliversTheBytes) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}});
    bus.command("N:SLOW,01");
    const Bytes data = pattern(300, 4);
    {
        // Every RFD answered 300 µs late: past the drive's 256 µs EOI timer.
        SlowLines slow(bus.backend(), line_data, 0, microseconds(300));
        Engine host(slow);
        ASSERT_EQ(host.open(8, 2), 0);
        host.write(reinterpret_cast<const uint8_t *>("SLOW,S,W"), 8);
        ASSERT_EQ(host.unlisten(), 0) << describe(host.last_error());
        ASSERT_EQ(host.listen(8, 2), 0);
        EXPECT_EQ(host.write(data.data(), data.size()), static_cast<int>(data.size()));
        EXPECT_EQ(host.unlisten(), 0);
        EXPECT_EQ(host.close(8, 2), 0);
    }
    EXPECT_EQ(bus.read_file("SLOW,S,R"), data);
}

TEST(IecEngine, SlowHostListenerCallsTheByteSuspectInsteadOfGuessing) {
    SimBus bus(Keys{});
    SlowLines slow(bus.backend(), line_clock, 0, microseconds(50));
    Engine host(slow);
    ASSERT_EQ(host.talk(8, 15), 0);
    uint8_t buffer[64];
    EXPECT_EQ(host.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(host.last_error(), BusError::host_overrun);
    host.untalk();
    EXPECT_EQ(bus.status().substr(0, 2), "73") << "the interrupted byte is sent again";
}

} // namespace
} // namespace iec_test

// JiffyDOS between the host engine and the simulated 1541 with its JiffyDOS
// ROM: the same bytes as the standard protocol, both ways; the fallback for
// drives without it; the host's timing moved within the windows a 1541
// allows; wire faults in the middle of JiffyDOS bytes end cleanly.
#include "sim_fixture.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace iec_test {
namespace {

namespace fs = std::filesystem;

// The same work on a fresh disk, with whatever the keys choose: what every
// step gave.
std::vector<Bytes> session(Keys keys, const std::string &image, std::uint64_t *jiffy_bytes = nullptr) {
    std::error_code ignored;
    fs::remove(image, ignored);
    keys["image"] = image;
    SimBus bus(keys);
    std::vector<Bytes> seen;
    seen.push_back(bytes_of(bus.status()));
    bus.command("N:JIFFY,JD");
    seen.push_back(bytes_of(bus.status()));
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{254}, std::size_t{3000}}) {
        const std::string name = "F" + std::to_string(size);
        seen.push_back(Bytes{static_cast<uint8_t>(bus.write_file(name + ",S,W", pattern(size, 7)))});
        seen.push_back(bus.read_file(name + ",S,R"));
    }
    seen.push_back(bus.read_file("$"));
    seen.push_back(bus.read_block(18, 0));
    seen.push_back(bus.read_file("NOTHING,S,R"));
    seen.push_back(bytes_of(bus.status()));
    if (jiffy_bytes)
        *jiffy_bytes = bus.engine().jiffy_bytes();
    EXPECT_EQ(bus.wires().collisions(), 0u);
    return seen;
}

TEST(IecJiffyDos, SameBytesBothWaysAsTheStandardProtocol) {
    ScratchImage scratch;
    std::uint64_t none = 0, jiffy = 0;
    const auto expected = session({{"jiffydos", "off"}, {"jiffydos-rom", "yes"}}, scratch.path(), &none);
    EXPECT_EQ(expected[3], pattern(1, 7));
    EXPECT_EQ(expected[9], pattern(3000, 7));
    EXPECT_EQ(text_of(expected.back()).substr(0, 3), "62,");
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(session({{"jiffydos-rom", "yes"}}, scratch.path(), &jiffy), expected);
    EXPECT_GT(jiffy, 6000u);
    // A drive without the ROM: the standard protocol and the same results.
    EXPECT_EQ(session({}, scratch.path(), &jiffy), expected);
    EXPECT_EQ(jiffy, 0u);
}

TEST(IecJiffyDos, OnlyTheDriveThatAnsweredGetsIt) {
    ScratchImage scratch;
    SimBus bus(Keys{{"devices", "8,9"}, {"image", scratch.path("eight.d64")}, {"image9", scratch.path("nine.d64")},
                    {"jiffydos-rom8", "yes"}});
    ASSERT_EQ(bus.engine().talk(8, 15), 0);
    EXPECT_TRUE(bus.engine().jiffy_session());
    bus.engine().untalk();
    ASSERT_EQ(bus.engine().talk(9, 15), 0);
    EXPECT_FALSE(bus.engine().jiffy_session());
    bus.engine().untalk();
    EXPECT_EQ(bus.status(8), "73,CBM DOS V2.6 1541,00,00\r");
    const std::uint64_t after_eight = bus.engine().jiffy_bytes();
    EXPECT_EQ(bus.status(9), "73,CBM DOS V2.6 1541,00,00\r");
    EXPECT_EQ(bus.engine().jiffy_bytes(), after_eight);
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecJiffyDos, UntalkBetweenBytesLosesNothing) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
    bus.command("N:PAUSE,01");
    const Bytes data = pattern(600, 9);
    ASSERT_EQ(bus.write_file("P,S,W", data), 0);
    EXPECT_EQ(bus.read_in_pieces("P,S,R", 7), data);
    EXPECT_GE(bus.engine().jiffy_bytes(), 1200u);
}

// How far all the host's actions of one direction may move together and
// still fall inside every window it checks itself against (with the
// accesses' own cost to spare): early (negative) and late.
std::pair<Nanoseconds, Nanoseconds> room(std::initializer_list<JiffyWindow> windows) {
    constexpr Nanoseconds spare = 300;
    Nanoseconds early = INT64_MIN, late = INT64_MAX;
    for (const JiffyWindow &window : windows) {
        early = std::max(early, window.from - window.at + spare);
        late = std::min(late, window.to - window.at - spare);
    }
    return {early, late};
}

// The host's samples and settings moved to the edges of its own windows:
// the simulated drive keeps the windows of a 1541 with a JiffyDOS ROM, so
// every byte still comes and goes right.
TEST(IecJiffyDos, HostTimingAnywhereInItsWindowsWorks) {
    ScratchImage scratch;
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:SHIFT,SH");
        ASSERT_EQ(setup.write_file("D,S,W", pattern(300, 3)), 0);
    }
    const JiffyTiming &t = jiffy_timing;
    const auto receive = room({t.receive_pairs[0], t.receive_pairs[1], t.receive_pairs[2], t.receive_pairs[3],
                               t.receive_status});
    const auto send = room({t.send_pairs[0], t.send_pairs[1], t.send_pairs[2], t.send_pairs[3], t.send_flag});
    ASSERT_LT(receive.first, 0);
    ASSERT_GT(send.second, 0);
    const std::pair<Nanoseconds, Nanoseconds> shifts[] = {
        {receive.first, send.first}, {0, 0}, {receive.second, send.second}};
    for (const auto &[receive_shift, send_shift] : shifts) {
        SCOPED_TRACE("shift " + std::to_string(receive_shift) + " / " + std::to_string(send_shift) + " ns");
        JiffyTiming timing = jiffy_timing;
        for (JiffyWindow &window : timing.receive_pairs)
            window.at += receive_shift;
        timing.receive_status.at += receive_shift;
        for (JiffyWindow &window : timing.send_pairs)
            window.at += send_shift;
        timing.send_flag.at += send_shift;
        SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
        Engine host(bus.backend(), JiffyMode::automatic, host_timing, timing);
        ASSERT_EQ(host.open(8, 2), 0);
        host.write(reinterpret_cast<const uint8_t *>("D,S,R"), 5);
        host.unlisten();
        ASSERT_EQ(host.talk(8, 2), 0);
        Bytes got(400);
        const int n = host.read(got.data(), got.size());
        host.untalk();
        host.close(8, 2);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(got, pattern(300, 3)) << describe(host.last_error());
        const Bytes written = pattern(200, 4);
        ASSERT_EQ(host.open(8, 3), 0);
        host.write(reinterpret_cast<const uint8_t *>("W,S,W"), 5);
        host.unlisten();
        ASSERT_EQ(host.listen(8, 3), 0);
        EXPECT_EQ(host.write(written.data(), written.size()), 200);
        EXPECT_EQ(host.unlisten(), 0) << describe(host.last_error());
        EXPECT_EQ(host.close(8, 3), 0);
        EXPECT_GE(host.jiffy_bytes(), 500u);
        host.set_jiffy_mode(JiffyMode::off);
        ASSERT_EQ(host.open(8, 4), 0);
        host.write(reinterpret_cast<const uint8_t *>("W,S,R"), 5);
        host.unlisten();
        ASSERT_EQ(host.talk(8, 4), 0);
        Bytes back(300);
        const int m = host.read(back.data(), back.size());
        back.resize(m > 0 ? static_cast<std::size_t>(m) : 0);
        host.untalk();
        host.close(8, 4);
        EXPECT_EQ(back, written);
        bus.command("S:W");
    }
}

// Each fault strikes in the middle of a JiffyDOS byte: the operation ends
// with an error and after a bus RESET the drive answers again, over
// JiffyDOS again. JiffyDOS has no checksum, and the host's timing was
// right: the byte the fault broke may have gone through wrong (a line
// stuck in the middle of its pairs), but none before it.
TEST(IecJiffyDos, FaultsInTheMiddleOfJiffyDosBytesEndCleanly) {
    ScratchImage scratch;
    const Bytes data = pattern(2000, 5);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:FAULTS,01");
        ASSERT_EQ(setup.write_file("DATA,S,W", data), 0);
    }
    const struct {
        const char *faults;
        bool read;
    } cases[] = {
        {"stop:200", true},        {"stop:200", false},      {"reset:300", true},     {"reset:300", false},
        {"stuck-clk:150", true},   {"stuck-clk:150", false}, {"stuck-data:150", true}, {"stuck-data:150", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.faults) + (c.read ? " read" : " write"));
        SimBus bus(Keys{{"image", scratch.path()}, {"faults", c.faults}, {"jiffydos-rom", "yes"}});
        if (c.read) {
            const Bytes got = bus.read_file("DATA,S,R");
            EXPECT_LT(got.size(), data.size());
            if (!got.empty()) {
                EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, data.begin())) << "what arrived is what was sent";
            }
        } else {
            EXPECT_NE(bus.write_file("COPY,S,W", data), 0);
        }
        EXPECT_EQ(bus.engine().reset(), 0) << describe(bus.engine().last_error());
        EXPECT_EQ(bus.status().substr(0, 2), "73");
        const std::uint64_t before = bus.engine().jiffy_bytes();
        EXPECT_EQ(bus.read_file("DATA,S,R"), data) << "the drive works again after RESET";
        EXPECT_GT(bus.engine().jiffy_bytes(), before + 1000);
        bus.command("S:COPY");
        EXPECT_EQ(bus.wires().collisions(), 0u);
    }
}

// A file through the session (as the plugin's calls go): the whole read or
// write, or empty / nonzero when it failed.
Bytes session_read(Session &host, const std::string &name, int secondary = 2) {
    if (host.open(8, secondary) != 0)
        return {};
    host.write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    host.unlisten();
    Bytes out;
    if (host.talk(8, secondary) == 0) {
        uint8_t chunk[256];
        for (int got; (got = host.read(chunk, sizeof chunk)) > 0;) {
            out.insert(out.end(), chunk, chunk + got);
            if (host.engine().eoi())
                break;
        }
        host.untalk();
    }
    host.close(8, secondary);
    return out;
}

int session_write(Session &host, const std::string &name, const Bytes &data, int secondary = 3) {
    if (host.open(8, secondary) != 0)
        return 1;
    host.write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    if (host.unlisten() != 0 || host.listen(8, secondary) != 0)
        return 2;
    // In pieces, as a caller writes a file.
    for (std::size_t at = 0; at < data.size(); at += 100) {
        const std::size_t piece = std::min<std::size_t>(100, data.size() - at);
        if (host.write(data.data() + at, piece) != static_cast<int>(piece))
            return 3;
    }
    if (host.unlisten() != 0)
        return 4;
    return host.close(8, secondary) == 0 ? 0 : 5;
}

// A loaded host misses JiffyDOS's windows now and then (20 µs away is
// nothing to the standard protocol and everything to JiffyDOS): the
// session does the read or write again from its start, and the caller gets
// the file right, never a byte the host could not vouch for.
TEST(IecJiffyDos, MissedWindowsAreDoneAgainAndTheFileComesRight) {
    ScratchImage scratch;
    const Bytes data = pattern(2500, 12);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:MISSES,MS");
        ASSERT_EQ(setup.write_file("DATA,S,W", data), 0);
    }
    for (const char *every : {"400", "150", "3"}) {
        SCOPED_TRACE(std::string("a stall in every ") + every + " waits and holds");
        SimBus bus(Keys{{"image", scratch.path()},
                        {"jiffydos-rom", "yes"},
                        {"host-stalls", std::string("every:") + every + ",length:20,seed:5"}});
        EXPECT_EQ(session_read(bus.session(), "DATA,S,R"), data);
        const Bytes written = pattern(1800, 13);
        EXPECT_EQ(session_write(bus.session(), "@0:COPY,S,W", written), 0) << describe(bus.session().last_error());
        EXPECT_GT(bus.session().redone(), 0u);
        EXPECT_GT(bus.backend().lines().stalls(), 0u);
        SimBus check(Keys{{"image", scratch.path()}, {"jiffydos", "off"}});
        EXPECT_EQ(check.read_file("COPY,S,R"), written) << "on the disk as written";
        check.close();
        bus.close();
        SimBus listing(Keys{{"image", scratch.path()}, {"jiffydos", "off"}});
        EXPECT_EQ(text_of(listing.read_file("$")).find("COPY"), text_of(listing.read_file("$")).rfind("COPY"))
            << "one file, no second one from a write done again";
    }
}

// Commands and names go with the standard protocol even to a drive that
// speaks JiffyDOS: a command byte the host was late for could not be taken
// back.
TEST(IecJiffyDos, CommandsAndNamesGoWithTheStandardProtocol) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
    ASSERT_EQ(bus.command("N:CMDS,CM"), 0);
    ASSERT_EQ(bus.engine().open(8, 2), 0);
    EXPECT_FALSE(bus.engine().jiffy_session());
    bus.engine().write(reinterpret_cast<const uint8_t *>("F,S,W"), 5);
    bus.engine().unlisten();
    EXPECT_EQ(bus.engine().jiffy_bytes(), 0u);
    ASSERT_EQ(bus.engine().listen(8, 15), 0);
    EXPECT_FALSE(bus.engine().jiffy_session());
    bus.engine().unlisten();
    ASSERT_EQ(bus.engine().listen(8, 2), 0);
    EXPECT_TRUE(bus.engine().jiffy_session()) << "data to a file: JiffyDOS";
    bus.engine().unlisten();
    bus.engine().close(8, 2);
}

} // namespace
} // namespace iec_test

// The link between a drive program and the host: drivecode/link.inc run on
// the 6502 and VIA models, against the host's side of it (drivecode/link.h),
// with a host that is quick, late, gone, or not alone on the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "echo.h"
#include "drivecode/link.h"
#include "link_rig.h"

namespace vestrik::drivecode {
namespace {

using testing::LinkRig;

constexpr std::uint8_t op_echo = 0x10;
constexpr std::uint8_t op_still = 0x20;

struct Started {
    LinkRig rig;
    Link link{rig};
    Started() {
        rig.start(echo_start, {::echo, sizeof ::echo});
        EXPECT_EQ(link.await_ready(milliseconds(100)), LinkFault::none);
    }
    LinkFault echo(std::size_t count, std::uint8_t seed, std::vector<std::uint8_t> &reply) {
        const std::uint8_t request[4] = {op_echo, static_cast<std::uint8_t>(count),
                                         static_cast<std::uint8_t>(count >> 8), seed};
        if (const LinkFault fault = link.send(request); fault != LinkFault::none)
            return fault;
        reply.assign(count + 1, 0);
        return link.receive(reply, static_cast<unsigned>(0x0800 - count - 1), milliseconds(100));
    }
    void expect_echo(const std::vector<std::uint8_t> &reply, std::uint8_t seed) {
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], 1);
        for (std::size_t i = 1; i < reply.size(); ++i)
            ASSERT_EQ(reply[i], static_cast<std::uint8_t>(seed + 3 * (i - 1))) << "byte " << i;
    }
};

TEST(DriveLink, RepliesOfEveryLengthArriveWhole) {
    Started s;
    // Across page ends of drive memory, from a byte to two pages.
    for (const std::size_t count : {1, 2, 3, 100, 254, 255, 256, 257, 300, 511}) {
        std::vector<std::uint8_t> reply;
        ASSERT_EQ(s.echo(count, static_cast<std::uint8_t>(count), reply), LinkFault::none) << count;
        s.expect_echo(reply, static_cast<std::uint8_t>(count));
    }
    EXPECT_FALSE(s.rig.returned());
}

// Every edge the host makes in a reply is answered before the host reads
// the symbol: within the bound of the symbol's place (link_timing), less
// the margin the host adds, whatever the drive was doing when it came.
TEST(DriveLink, TheDriveAnswersEveryEdgeWithinItsBound) {
    Started s;
    constexpr std::size_t count = 301;
    constexpr unsigned address = 0x0800 - count;
    const std::uint8_t request[4] = {op_echo, (count - 1) & 0xFF, (count - 1) >> 8, 7};
    ASSERT_EQ(s.link.send(request), LinkFault::none);
    ASSERT_EQ(s.link.await_ready(milliseconds(100)), LinkFault::none);
    s.rig.clear_records();
    std::vector<std::uint8_t> reply(count);
    ASSERT_EQ(s.link.receive_bytes(reply, address), LinkFault::none);
    ASSERT_EQ(s.link.end_reply(), LinkFault::none);
    s.expect_echo(reply, 7);
    const auto &edges = s.rig.atn_edges();
    const auto &stores = s.rig.stores();
    ASSERT_EQ(edges.size(), count * 4);
    Nanoseconds slack = INT64_MAX;
    for (std::size_t n = 0; n < edges.size(); ++n) {
        const auto [at, level] = edges[n];
        const std::size_t byte = n / 4;
        const int symbol = static_cast<int>(n % 4);
        Nanoseconds allowed = link_timing.reply_symbol[symbol] - microseconds(2);
        if (symbol == 0 && byte > 0 && ((address + byte) & 0xFF) == 0)
            allowed += link_timing.page_extra;
        // The store that answers sets ATNA to the new ATN level.
        const auto answer = std::find_if(stores.begin(), stores.end(), [&](const auto &store) {
            return static_cast<Nanoseconds>(store.first) * 1000 >= at && ((store.second & 0x10) != 0) == level;
        });
        ASSERT_NE(answer, stores.end()) << "edge " << n;
        const Nanoseconds took = static_cast<Nanoseconds>(answer->first) * 1000 - at;
        ASSERT_LE(took, allowed) << "edge " << n << " (byte " << byte << ", symbol " << symbol << ")";
        slack = std::min(slack, allowed - took);
    }
    EXPECT_GE(slack, 0);
}

// A host that looks away for a while at any moment only slows the transfer.
TEST(DriveLink, ALateHostOnlySlowsTheTransfer) {
    struct LateLines final : Lines {
        LinkRig &rig;
        std::mt19937 random{25};
        explicit LateLines(LinkRig &r) : rig(r) {}
        Nanoseconds now() override { return rig.now(); }
        int read() override {
            if (random() % 50 == 0)
                rig.pass(microseconds(random() % 3000));
            return rig.read();
        }
        void drive(int a, int r) override {
            if (random() % 50 == 0)
                rig.pass(microseconds(random() % 3000));
            rig.drive(a, r);
        }
        int wait_until(int mask, int state, Nanoseconds deadline) override {
            return rig.wait_until(mask, state, deadline);
        }
    };
    LinkRig rig;
    LateLines late(rig);
    Link link(late);
    rig.start(echo_start, {::echo, sizeof ::echo});
    ASSERT_EQ(link.await_ready(milliseconds(100)), LinkFault::none);
    for (std::uint8_t seed : {1, 2, 3}) {
        const std::uint8_t request[4] = {op_echo, 0x2C, 0x01, seed};
        ASSERT_EQ(link.send(request), LinkFault::none);
        std::vector<std::uint8_t> reply(0x12C + 1);
        ASSERT_EQ(link.receive(reply, 0x0800 - 0x12C - 1, milliseconds(100)), LinkFault::none);
        EXPECT_EQ(reply[0], 1);
        for (std::size_t i = 1; i < reply.size(); ++i)
            ASSERT_EQ(reply[i], static_cast<std::uint8_t>(seed + 3 * (i - 1)));
    }
}

TEST(DriveLink, TheProgramGivesUpOnAHostThatIsGone) {
    // In the middle of a reply: within 0.72 s of the host's last edge.
    {
        Started s;
        const std::uint8_t request[4] = {op_echo, 100, 0, 9};
        ASSERT_EQ(s.link.send(request), LinkFault::none);
        ASSERT_EQ(s.link.await_ready(milliseconds(100)), LinkFault::none);
        std::vector<std::uint8_t> part(10);
        ASSERT_EQ(s.link.receive_bytes(part, 0x0800 - 101), LinkFault::none);
        s.rig.drive(0, atn_line);
        s.rig.pass(milliseconds(600));
        EXPECT_FALSE(s.rig.returned());
        s.rig.pass(milliseconds(150));
        EXPECT_TRUE(s.rig.returned()) << std::hex << s.rig.pc();
        EXPECT_EQ(s.rig.read() & (clock_line | data_line), 0) << "lines let go";
    }
    // Waiting for a request: within 2.75 s.
    {
        Started s;
        s.rig.pass(milliseconds(2600));
        EXPECT_FALSE(s.rig.returned());
        s.rig.pass(milliseconds(300));
        EXPECT_TRUE(s.rig.returned());
    }
}

TEST(DriveLink, AQuitRequestReturnsToTheDos) {
    Started s;
    const std::uint8_t quit[4] = {};
    ASSERT_EQ(s.link.send(quit), LinkFault::none);
    EXPECT_EQ(s.link.await_release(milliseconds(100)), LinkFault::none);
    s.rig.pass(milliseconds(1));
    EXPECT_TRUE(s.rig.returned());
    EXPECT_FALSE(s.rig.left_ram());
    // The borrowed zero page is as it was.
    EXPECT_EQ(s.rig.ram(0xE0), 0);
}

TEST(DriveLink, AnotherDeviceOnTheBusIsRefusedAtTheFirstRequest) {
    Started s;
    // A second drive answers ATN by pulling DATA.
    s.rig.fault = [](Nanoseconds, int lines) { return lines & atn_line ? lines | data_line : lines; };
    const std::uint8_t request[4] = {op_echo, 1, 0, 0};
    EXPECT_EQ(s.link.send(request), LinkFault::crowded);
}

TEST(DriveLink, AGlitchOnOneReadIsReadAgain) {
    Started s;
    int reads = 0;
    s.rig.fault = [&reads](Nanoseconds, int lines) { return ++reads % 97 == 0 ? lines ^ data_line : lines; };
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(s.echo(200, 5, reply), LinkFault::none);
    s.expect_echo(reply, 5);
}

TEST(DriveLink, AProgramThatStopsInAReplyIsNoticed) {
    Started s;
    const std::uint8_t request[4] = {op_echo, 50, 0, 1};
    ASSERT_EQ(s.link.send(request), LinkFault::none);
    ASSERT_EQ(s.link.await_ready(milliseconds(100)), LinkFault::none);
    std::vector<std::uint8_t> reply(51);
    // The drive stops answering after a few bytes: the DOS lets go of the lines.
    const Nanoseconds stop = s.rig.now() + microseconds(1000);
    s.rig.fault = [stop](Nanoseconds at, int lines) { return at > stop ? lines & atn_line : lines; };
    ASSERT_EQ(s.link.receive_bytes(reply, 0x0800 - 51), LinkFault::none);
    EXPECT_EQ(s.link.end_reply(), LinkFault::cut_off);
}

TEST(DriveLink, ASlowReplyIsWaitedFor) {
    Started s;
    const std::uint8_t request[4] = {op_still, 200, 0, 0x5A};
    ASSERT_EQ(s.link.send(request), LinkFault::none);
    std::uint8_t byte = 0;
    EXPECT_EQ(s.link.receive({&byte, 1}, 0x07FF, milliseconds(100)), LinkFault::no_reply);
    EXPECT_EQ(s.link.receive({&byte, 1}, 0x07FF, milliseconds(300)), LinkFault::none);
    EXPECT_EQ(byte, 0x5A);
}

} // namespace
} // namespace vestrik::drivecode

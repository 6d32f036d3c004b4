// Ctrl-C, and every other end of the tool that the process can catch, lets
// go of every wire: the chip keeps the value last written to a line after
// the process is gone, so a line left asserted stays pulled.
#include "tool_fixture.h"
#include "vcd_reader.h"

#include <algorithm>
#include <csignal>

namespace gpio_test {
namespace {

class Interrupts : public ToolOnStandin {
protected:
    void SetUp() override {
        configure();
        ASSERT_EQ(run({"format", "8", "lines,li"}).status, 0);
        vestrik::tool::testing::write_bytes(home.file("big.bin"), vestrik::tool::testing::Bytes(20000, 0x5a));
        const ToolRun written = run({"write", "8", "big.bin", "big", "--type", "seq"});
        ASSERT_EQ(written.status, 0) << written.err;
    }

    // A process that ends by a signal leaves its requests to the kernel,
    // which frees them with the descriptors; the values stay.
    void expect_released(const std::string &what, bool closed = true) {
        EXPECT_EQ(host_pulls(), "-----") << what;
        for (unsigned offset : wired_offsets) {
            const PinState state = pin(offset);
            if (closed) {
                EXPECT_FALSE(state.requested) << what << ": line " << offset;
            }
            // Open-drain lines: 1 lets the wire go.
            EXPECT_EQ(state.value, '1') << what << ": line " << offset;
        }
    }
};

TEST_F(Interrupts, CtrlCDuringAReadEndsAsInterruptedWithEveryLineLetGo) {
    // The tool's own reproducible Ctrl-C, between two bus calls.
    const ToolRun ran = run({"read", "8", "big", "copy.bin", "--type", "seq"}, {"VESTRIK_TOOL_INTERRUPT_AFTER=20"});
    EXPECT_EQ(ran.status, 130) << ran.err;
    expect_released("tool's Ctrl-C");
}

struct SignalCase {
    const char *name;
    std::vector<std::string> args;
    const char *signals; // raised from inside the host's reads
    int status;
};

const SignalCase signal_cases[] = {
    // A real SIGINT in the middle of a byte: the tool's handler asks the
    // transfer to stop at the next call; the driver's close lets go.
    {"one Ctrl-C while reading", {"read", "8", "big", "copy.bin", "--type", "seq"}, "INT@200000", 130},
    {"one Ctrl-C while writing", {"write", "8", "big.bin", "again", "--type", "seq"}, "INT@200000", 130},
    // A second Ctrl-C before the tool got there ends it at once: the
    // backend's handler lets go first.
    {"two Ctrl-C while reading", {"read", "8", "big", "copy.bin", "--type", "seq"}, "INT@200000,INT@200005",
     128 + SIGINT},
    {"two Ctrl-C while writing", {"write", "8", "big.bin", "again", "--type", "seq"}, "INT@40000,INT@40002",
     128 + SIGINT},
    {"SIGTERM while reading", {"read", "8", "big", "copy.bin", "--type", "seq"}, "TERM@200000", 128 + SIGTERM},
    {"SIGHUP while writing", {"write", "8", "big.bin", "again", "--type", "seq"}, "HUP@40000", 128 + SIGHUP},
    {"SIGPIPE while reading", {"read", "8", "big", "-", "--type", "seq"}, "PIPE@200000", 128 + SIGPIPE},
};

class Signals : public Interrupts, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, EveryLineIsLetGo) {
    const SignalCase &c = GetParam();
    // The host's trace too: whole, and ending with the wires as the host
    // read them once it had let go.
    configure(std::string("signal=") + c.signals + "\n", "trace=" + home.file("host.vcd").string() + "\n");
    const ToolRun ran = run(c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    expect_released(c.name, c.status < 128);
    const iec_test::VcdRead trace = iec_test::read_vcd(home.file("host.vcd"));
    EXPECT_TRUE(trace.well_formed) << c.name << ": " << trace.why;
    for (const char wire : {'a', 'r'})
        EXPECT_EQ(trace.last_of(wire), '1') << c.name << ": wire " << wire;
}

INSTANTIATE_TEST_SUITE_P(Gpio, Signals, ::testing::ValuesIn(signal_cases), CaseName());

TEST_F(Interrupts, OnlySigkillLeavesTheBusAsItWas) {
    // What the process cannot catch: the state file then shows the wires
    // the host held at that moment (the check above would see them).
    std::vector<std::string> pulled;
    for (const char *read : {"100000", "150000", "200000", "250000"}) {
        configure(std::string("signal=KILL@") + read + "\n");
        const ToolRun ran = run({"read", "8", "big", "copy.bin", "--type", "seq"});
        EXPECT_EQ(ran.status, 128 + SIGKILL);
        pulled.push_back(host_pulls());
    }
    // Between two bytes the listening host holds DATA; somewhere in these
    // moments it was caught holding it.
    EXPECT_NE(std::count(pulled.begin(), pulled.end(), "--D--"), 0);
}

} // namespace
} // namespace gpio_test

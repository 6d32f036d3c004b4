// The tool's status over lines=gpio with the host stalled after each of the
// drive's CLK releases in turn: the drive's message whole, or an error,
// never part of it shown as all of it.
#include "tool_fixture.h"

namespace gpio_test {
namespace {

class ToolStalls : public ToolOnStandin {};

TEST_F(ToolStalls, StatusIsWholeOrAnError) {
    configure();
    const ToolRun reference = run({"status", "8"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.out.rfind("73,", 0), 0u) << reference.out;
    unsigned refused = 0;
    // The first four bytes of the message, nine releases each, and the
    // turnaround's.
    for (unsigned edge = 1; edge <= 38; ++edge) {
        configure("stall=" + std::to_string(edge) + ":300\n");
        const ToolRun ran = run({"status", "8"});
        if (ran.status == 0) {
            EXPECT_EQ(ran.out, reference.out) << "stall after CLK release " << edge;
        } else {
            ++refused;
            EXPECT_EQ(ran.out, "") << "stall after CLK release " << edge;
        }
    }
    // About half of them fall inside a byte; the others in a hold-off.
    EXPECT_GE(refused, 15u);
}

} // namespace
} // namespace gpio_test

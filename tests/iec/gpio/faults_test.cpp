// A host that looks away in the middle of a byte from the drive (the
// stand-in holds back the host's next read after the drive's N-th release
// of CLK, as a preempted or throttled process would find it): every read
// either gives the drive's bytes or ends in an error, never a wrong byte
// reported as good.
#include "library_fixture.h"

namespace gpio_test {
namespace {

class Stalls : public PluginOnStandin {
protected:
    void SetUp() override {
        ASSERT_TRUE(open());
        int result = 0;
        reference_ = status(&result);
        ASSERT_EQ(result, 1);
        ASSERT_GT(reference_.size(), 20u); // the power-on message
    }

    struct Outcome {
        unsigned good = 0;    // the whole message, byte for byte
        unsigned refused = 0; // an error before the end
    };

    // One fresh bus per stall position: edges 1..last, each stalled once.
    Outcome sweep(unsigned last, unsigned microseconds) {
        Outcome outcome;
        for (unsigned edge = 1; edge <= last; ++edge) {
            SCOPED_TRACE("stall after CLK release " + std::to_string(edge) + " for " + std::to_string(microseconds) +
                         " µs");
            if (!open("stall=" + std::to_string(edge) + ":" + std::to_string(microseconds) + "\n")) {
                ADD_FAILURE() << "driver did not open";
                continue;
            }
            int result = 0;
            const auto got = status(&result);
            // What came back is the start of the message, never other bytes.
            EXPECT_LE(got.size(), reference_.size());
            if (got.size() > reference_.size()) {
                ++outcome.refused;
                continue;
            }
            EXPECT_TRUE(std::equal(got.begin(), got.end(), reference_.begin()));
            if (got == reference_ && result == 1)
                ++outcome.good;
            else
                ++outcome.refused;
        }
        return outcome;
    }

    std::vector<unsigned char> reference_;
};

TEST_F(Stalls, ALongStallInsideAByteEndsInAnErrorNotAWrongByte) {
    // Nine releases per byte (ready, eight bits) and the turnaround: the
    // sweep covers the whole message.
    const unsigned edges = static_cast<unsigned>(reference_.size()) * 9 + 2;
    const Outcome outcome = sweep(edges, 300);
    EXPECT_EQ(outcome.good + outcome.refused, edges);
    // The host's next read after a release is inside the byte (or its
    // start, right after RFD): those are refused. Only a stall at the last
    // bit's release can pass unseen: the drive then waits for the frame
    // handshake, whenever it comes.
    EXPECT_GT(outcome.refused, edges * 3 / 4);
}

TEST_F(Stalls, AShortDelayIsNoFalseAlarm) {
    // Well inside the shortest talker phase (34 µs): nothing is missed, so
    // nothing may be refused.
    const unsigned edges = static_cast<unsigned>(reference_.size()) * 9 + 2;
    const Outcome outcome = sweep(edges, 12);
    EXPECT_EQ(outcome.good, edges);
}

TEST_F(Stalls, TheBusWorksAgainAfterARefusedByte) {
    // The first stall position that is refused, then a RESET on the same
    // open driver: the drive's power-on message comes back whole.
    int result = 1;
    for (unsigned edge = 1; edge < 20 && result == 1; ++edge) {
        ASSERT_TRUE(open("stall=" + std::to_string(edge) + ":300\n"));
        (void)status(&result);
    }
    ASSERT_NE(result, 1) << "no stall was refused";
    EXPECT_EQ(cbm_reset(handle_), 0);
    const auto again = status(&result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(again, reference_);
}

} // namespace
} // namespace gpio_test

// JiffyDOS on lines=gpio: asked for only where the backend keeps its timing
// (realtime=yes granted in full, the thread on a CPU isolated at boot), the
// standard protocol everywhere else, with the same bytes either way. The
// stand-in's drive has a JiffyDOS ROM, so it would answer.
#include "standin_fixture.h"

#include "host/engine.h"

namespace gpio_test {
namespace {

struct Case {
    const char *name;
    Keys board;   // the host the stand-in plays
    Keys backend; // the [iec] keys beside the wiring
    bool kept;
};

TEST_F(StandinTest, JiffyDosOnlyWhereTheLinesKeepItsTiming) {
    const Keys realtime = {{"realtime", "yes"}, {"cpu", "2"}};
    const Case cases[] = {
        {"an ordinary process", {}, {}, false},
        {"realtime refused", {{"isolated", "2"}}, realtime, false},
        {"realtime, the CPU not isolated", {{"tuning", "allow"}}, realtime, false},
        {"realtime, another CPU isolated", {{"tuning", "allow"}, {"isolated", "3"}}, realtime, false},
        {"realtime on an isolated CPU", {{"tuning", "allow"}, {"isolated", "2"}}, realtime, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Keys board = pi_wiring();
        board.insert(c.board.begin(), c.board.end());
        board["faults"] = "";
        board["jiffydos-rom"] = "yes";
        hardware(board);
        Keys keys = pi_wiring();
        keys.insert(c.backend.begin(), c.backend.end());
        std::string reason;
        gpio::GpioLines *lines = open(keys, &reason);
        ASSERT_TRUE(lines) << reason;
        EXPECT_EQ(lines->keeps_timed_windows(), c.kept);
        {
            Engine engine(*lines, JiffyMode::automatic);
            ASSERT_EQ(engine.talk(8, 15), 0) << describe(engine.last_error());
            EXPECT_EQ(engine.jiffy_session(), c.kept);
            uint8_t buffer[64] = {};
            const int got = engine.read(buffer, sizeof buffer);
            engine.untalk();
            ASSERT_GT(got, 0) << describe(engine.last_error());
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(got)),
                      "73,CBM DOS V2.6 1541,00,00\r");
            EXPECT_EQ(engine.jiffy_bytes() > 0, c.kept);
        }
        close();
        vestrik_gpiod_standin_reset();
    }
}

} // namespace
} // namespace gpio_test

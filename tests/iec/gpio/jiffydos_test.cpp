// JiffyDOS on lines=gpio: asked for only where the backend keeps its timing
// (realtime=yes granted in full, the thread on a CPU isolated at boot), the
// standard protocol everywhere else, with the same bytes either way. The
// stand-in's drive has a JiffyDOS ROM, so it would answer.
#include "sd2iec_fixture.h"
#include "standin_fixture.h"

#include <fstream>
#include <iterator>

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

// The same against the sd2iec firmware on the stand-in's bus: its status
// and a 10 KB file byte for byte, over JiffyDOS on an isolated CPU and
// with the standard protocol without one.
TEST_F(StandinTest, JiffyDosOverGpioToTheSd2iecFirmware) {
    IEC_REQUIRE_SD2IEC();
    iec_test::Cards cards;
    const std::string card = cards.card();
    std::ifstream original(iec_test::Cards::original("TEN.PRG"), std::ios::binary);
    const std::vector<uint8_t> ten((std::istreambuf_iterator<char>(original)), {});
    for (const bool isolated : {true, false}) {
        SCOPED_TRACE(isolated ? "an isolated CPU" : "no isolated CPU");
        Keys board = pi_wiring();
        for (const auto &[key, value] : iec_test::sd2iec_keys(card))
            board[key] = value;
        board["tuning"] = "allow";
        if (isolated)
            board["isolated"] = "2";
        hardware(board);
        Keys keys = pi_wiring();
        keys["realtime"] = "yes";
        keys["cpu"] = "2";
        std::string reason;
        gpio::GpioLines *lines = open(keys, &reason);
        ASSERT_TRUE(lines) << reason;
        {
            Engine engine(*lines, JiffyMode::automatic);
            // The firmware needs a moment for its card after power-on.
            lines->hold(lines->now() + milliseconds(100), Pace::relaxed);
            ASSERT_EQ(engine.talk(8, 15), 0) << describe(engine.last_error());
            uint8_t buffer[64] = {};
            const int got = engine.read(buffer, sizeof buffer);
            engine.untalk();
            ASSERT_GT(got, 0) << describe(engine.last_error());
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(got)),
                      "73,SD2IEC V1.0.0atentdead0,00,00\r");
            ASSERT_EQ(engine.open(8, 2), 0);
            engine.write(reinterpret_cast<const uint8_t *>("TEN.PRG"), 7);
            ASSERT_EQ(engine.unlisten(), 0);
            ASSERT_EQ(engine.talk(8, 2), 0);
            std::vector<uint8_t> file;
            uint8_t chunk[256];
            for (int n; (n = engine.read(chunk, sizeof chunk)) > 0;) {
                file.insert(file.end(), chunk, chunk + n);
                if (engine.eoi())
                    break;
            }
            engine.untalk();
            engine.close(8, 2);
            EXPECT_EQ(file, ten) << describe(engine.last_error());
            EXPECT_EQ(engine.jiffy_bytes() > ten.size(), isolated);
        }
        close();
        vestrik_gpiod_standin_reset();
    }
}

} // namespace
} // namespace gpio_test

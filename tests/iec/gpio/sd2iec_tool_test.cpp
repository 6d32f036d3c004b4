// lines=gpio against a drive written elsewhere: the stand-in libgpiod's
// chip leads to a simulated bus that holds the sd2iec firmware (run on a
// simulated AVR in lockstep), so the GPIO backend meets the real firmware's
// timing. The sd2iec table of the tool on the card's own directory (the
// stand-in has no startup commands, so not inside an image), then the host
// stalled after each of the drive's CLK releases and after its own writes:
// every answer whole or an error.
#include "sd2iec_tool_table.h"
#include "tool_fixture.h"

namespace gpio_test {
namespace {

using namespace vestrik::tool::testing;

class Sd2iecOverGpio : public ToolOnStandin {
protected:
    void SetUp() override {
        IEC_REQUIRE_SD2IEC();
        write_sd2iec_table_files(home);
        drive_keys = "devices=8\n" + sd2iec_device_keys(home);
    }
    // [gpiod_standin] holds the sd2iec instead of a simulated 1541.
    void with_board(const std::string &board_extra = "", const std::string &iec_extra = "") {
        configure(drive_keys + board_extra, iec_extra);
    }
    void run_table(const std::vector<Sd2iecStep> &steps) {
        run_sd2iec_table(home, steps, [this](const std::vector<std::string> &args, const std::string &input) {
            return run(args, {}, input);
        });
    }
    std::string drive_keys;
};

TEST_F(Sd2iecOverGpio, CommandsOnTheCardsOwnDirectory) {
    with_board();
    const ToolRun driver = run({"driver"});
    EXPECT_NE(driver.out.find("GPIO lines of gpiochip0"), std::string::npos) << driver.out;
    run_table(sd2iec_card_table());
}

TEST_F(Sd2iecOverGpio, StatusWithTheHostStalledIsWholeOrAnError) {
    with_board();
    const ToolRun reference = run({"status", "8"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.out, "73,sd2iec v1.0.0ATENTDEAD0,00,00\n");
    const auto refused =
        stalled_status_runs(reference.out, [this](const std::string &extra) { with_board(extra); });
    for (const std::string &said : refused)
        EXPECT_NE(said.find("host timing overrun"), std::string::npos) << said;
    EXPECT_GE(refused.size(), 15u);
}

TEST_F(Sd2iecOverGpio, WritesWithTheHostStalledAreWholeOrAnError) {
    Bytes payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 37 + 5);
    write_bytes(home.file("payload.bin"), payload);
    unsigned good = 0, bad = 0;
    for (unsigned write = 300; write <= 7500; write += 480) {
        const std::string name = "f" + std::to_string(write);
        with_board("stall_write=" + std::to_string(write) + ":300\n");
        const ToolRun wrote = run({"write", "8", "payload.bin", name, "--type", "seq"});
        if (wrote.status != 0) {
            ++bad;
            continue;
        }
        ++good;
        with_board();
        const ToolRun read = run({"read", "8", name, name + ".back", "--type", "seq"});
        ASSERT_EQ(read.status, 0) << name << ": " << read.err;
        EXPECT_EQ(read_bytes(home.file(name + ".back")), payload) << name;
    }
    EXPECT_GT(good, 0u);
}

} // namespace
} // namespace gpio_test

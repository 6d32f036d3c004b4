// Every key of lines=gpio, good and bad, with the message each bad one
// gets: first what the keys alone tell, then what only the chip can.
#include "standin_fixture.h"

namespace gpio_test {
namespace {

// Lays changes over a copy of keys, so the caller's map stays as it was. A map of changes could
// otherwise only add or replace a key, hence the "<absent>" mark that takes one out. An empty
// value is not the same thing: {"chip", "<absent>"} erases chip, while {"chip", ""} leaves it
// present and empty, and the table below expects the same refusal for both.
Keys with(Keys keys, const Keys &changes) {
    for (const auto &[key, value] : changes) {
        if (value == "<absent>")
            keys.erase(key);
        else
            keys[key] = value;
    }
    return keys;
}

// One row of the parsing table. The message is looked for anywhere in the reason, so a row may
// give just the part that identifies the key and the complaint.
struct KeysCase {
    const char *name;
    Keys changes;   // applied to pi_wiring()
    const char *message; // nullptr: accepted
};

// Each row is judged against the offsets of pi_wiring(): data=27 clashes because CLK is already on
// 27, and clk_in=17 because ATN is on 17. Changing that wiring means going through these rows
// again.
const KeysCase keys_cases[] = {
    {"plain wiring", {}, nullptr},
    {"chip by path", {{"chip", "/dev/gpiochip0"}}, nullptr},
    {"separate inputs, inverting both ways",
     {{"atn_in", "5"}, {"clk_in", "6"}, {"data_in", "13"}, {"invert_out", "yes"}, {"invert_in", "yes"}},
     nullptr},
    {"write-only inverted ATN and RESET", {{"clk_in", "6"}, {"data_in", "13"}, {"invert_out", "on"}}, nullptr},
    {"with SRQ", {{"srq", "24"}}, nullptr},
    {"realtime on a CPU", {{"realtime", "yes"}, {"cpu", "3"}}, nullptr},
    {"no chip", {{"chip", "<absent>"}}, "chip is required with lines=gpio"},
    {"empty chip", {{"chip", ""}}, "chip is required with lines=gpio"},
    {"no clk", {{"clk", "<absent>"}}, "clk is required with lines=gpio: the chip's line offset wired to CLK"},
    {"no reset", {{"reset", "<absent>"}}, "reset is required with lines=gpio: the chip's line offset wired to RESET"},
    {"offset not a number", {{"data", "GPIO22"}}, "data \"GPIO22\" is not a line offset of the chip"},
    {"negative offset", {{"atn", "-1"}}, "atn \"-1\" is not a line offset"},
    {"input offset not a number", {{"clk_in", "x"}}, "clk_in \"x\" is not a line offset"},
    {"two wires on one line", {{"data", "27"}}, "data=27 is the same line as clk=27"},
    {"input on another wire's line", {{"clk_in", "17"}}, "clk_in=17 is the same line as atn=17"},
    {"input without output", {{"srq_in", "9"}}, "srq_in is set but srq is not"},
    {"bad flag", {{"invert_out", "maybe"}}, "invert_out \"maybe\" is neither yes nor no"},
    {"bad per-line flag", {{"clk_invert_in", "2"}}, "clk_invert_in \"2\" is neither yes nor no"},
    {"inverted output read back through itself", {{"clk_invert_out", "yes"}},
     "clk_invert_out is yes but clk_in is not set: an inverting driver cannot read the wire back"},
    {"inverted input without an input line", {{"data_invert_in", "yes"}}, "data_invert_in is yes but data_in is not set"},
    {"bad realtime", {{"realtime", "fast"}}, "realtime \"fast\" is neither yes nor no"},
    {"cpu without realtime", {{"cpu", "1"}}, "cpu is set but realtime is not"},
    {"bad cpu", {{"realtime", "1"}, {"cpu", "one"}}, "cpu \"one\" is not a CPU number"},
    {"consumer too long", {{"consumer", std::string(40, 'x')}}, "consumer"},
};

// Needs neither StandinTest nor a simulated board, because parse_settings() is given nothing but a
// lookup over the keys.
class KeysTable : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysTable, AcceptsOrNamesTheKey) {
    const KeysCase &c = GetParam();
    // lookup_in() keeps a reference to this map, so the map has to outlive every call of the
    // lookup.
    const Keys keys = with(pi_wiring(), c.changes);
    std::string reason;
    const auto settings = gpio::parse_settings(lookup_in(keys), &reason);
    // An accepted row must leave here, since its null message cannot be passed to find() below.
    if (!c.message) {
        EXPECT_TRUE(settings) << reason;
        return;
    }
    // EXPECT rather than ASSERT, so that the reason is still compared when a bad row is wrongly
    // accepted.
    EXPECT_FALSE(settings);
    EXPECT_NE(reason.find(c.message), std::string::npos) << "reason: " << reason;
}

INSTANTIATE_TEST_SUITE_P(Gpio, KeysTable, ::testing::ValuesIn(keys_cases), CaseName());

TEST(GpioSettings, PerLineFlagsOverrideTheDefaults) {
    // invert_out=yes sets the default for every wire, data_invert_out=no takes DATA out of it, and
    // clk_invert_in=yes reaches CLK alone. clk_in has to be there, since an inverting CLK driver
    // without an input line is refused.
    const Keys keys = with(pi_wiring(), {{"clk_in", "6"}, {"data_in", "13"}, {"invert_out", "yes"},
                                         {"data_invert_out", "no"}, {"clk_invert_in", "yes"}});
    std::string reason;
    const auto settings = gpio::parse_settings(lookup_in(keys), &reason);
    ASSERT_TRUE(settings) << reason;
    EXPECT_TRUE(settings->wire(gpio::Wire::clk).invert_out);
    EXPECT_TRUE(settings->wire(gpio::Wire::clk).invert_in);
    EXPECT_FALSE(settings->wire(gpio::Wire::data).invert_out);
    EXPECT_FALSE(settings->wire(gpio::Wire::data).invert_in);
    // ATN has no flag of its own here, so this shows the default reaching a wire that does not
    // mention it.
    EXPECT_TRUE(settings->wire(gpio::Wire::atn).invert_out);
    EXPECT_EQ(settings->wire(gpio::Wire::clk).in, 6u);
    // A wire without a key can still be asked for; it is marked as not present.
    EXPECT_FALSE(settings->wire(gpio::Wire::srq).present);
}

// What only opening the chip tells: the board (stand-in) against the
// settings (backend).
struct OpenCase {
    const char *name;
    Keys board;    // applied to pi_wiring() for the stand-in
    Keys settings; // applied to pi_wiring() for the backend
    const char *message;
};

// Board and backend get separate changes so that they can disagree. With lines=28 on the board and
// reset=30 in the settings, the chip ends at 27 and RESET is refused. In the last two rows only
// one side inverts the inputs, so released wires read as asserted.
const OpenCase open_cases[] = {
    {"matching", {}, {}, nullptr},
    {"chip by number", {}, {{"chip", "0"}}, nullptr},
    {"missing chip", {}, {{"chip", "gpiochip7"}}, "chip=gpiochip7: no such GPIO chip (gpiodetect lists the chips"},
    {"a path that is no chip", {}, {{"chip", "/dev/null"}}, "chip=/dev/null: not a GPIO chip device"},
    {"no permission", {{"denied", "yes"}}, {}, "chip=gpiochip0: permission denied"},
    {"offset beyond the chip", {{"lines", "28"}}, {{"reset", "30"}}, "reset=30: gpiochip0 has 28 lines, 0 to 27"},
    {"busy line named by its user", {{"busy", "27:spi0 CS1"}}, {}, "clk=27: line 27 of gpiochip0 is busy, in use by \"spi0 CS1\""},
    {"busy line of nobody known", {{"busy", "13"}}, {{"data_in", "13"}, {"clk_in", "6"}},
     "data_in=13: line 13 of gpiochip0 is busy, in use by the kernel or another program"},
    {"inputs read inverted but are not", {{"atn_in", "5"}, {"clk_in", "6"}, {"data_in", "13"}},
     {{"atn_in", "5"}, {"clk_in", "6"}, {"data_in", "13"}, {"invert_in", "yes"}},
     "atn reads asserted although the host releases it and only the host drives it"},
    {"clk and data inputs inverted on the board only",
     {{"clk_in", "6"}, {"data_in", "13"}, {"invert_in", "yes"}},
     {{"clk_in", "6"}, {"data_in", "13"}},
     "clk and data read asserted for 2000 ms with every host output released: either the input polarity is wrong "
     "(clk_invert_in, data_invert_in, invert_in)"},
};

// StandinTest is already a ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OpenTable : public StandinTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTable, OpensOrSaysWhy) {
    const OpenCase &c = GetParam();
    // The board has to be written before the open, which is checked against it.
    hardware(with(pi_wiring(), c.board));
    std::string reason;
    gpio::GpioLines *lines = open(with(pi_wiring(), c.settings), &reason);
    if (!c.message) {
        ASSERT_TRUE(lines) << reason;
        // The text is fixed, so an accepted row must keep the four offsets of pi_wiring(). chip=0
        // has to come out as gpiochip0 too.
        EXPECT_EQ(lines->describe(), "GPIO lines of gpiochip0: ATN 17 CLK 27 DATA 22 RESET 23");
        return;
    }
    EXPECT_FALSE(lines);
    EXPECT_NE(reason.find(c.message), std::string::npos) << "reason: " << reason;
    // A refused open leaves no line held.
    if (c.board.count("busy") == 0) {
        // The four wires of pi_wiring() and the three input lines that rows add. A new row using
        // another offset needs it listed here. Busy rows are left out because their board gives a
        // line to another user beforehand.
        for (unsigned offset : {5u, 6u, 13u, 17u, 22u, 23u, 27u})
            EXPECT_EQ(vestrik_gpiod_standin_pin_requested(offset), 0) << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Gpio, OpenTable, ::testing::ValuesIn(open_cases), CaseName());

} // namespace
} // namespace gpio_test

// Every way an interface can wire a bus line to GPIO (one open-drain line,
// or a driver and a separate input, each inverting or not), checked through
// the stand-in against the simulated bus's view of the wires: asserting
// pulls exactly that wire, the pin shows the level the interface needs, a
// device's pull reads as asserted, and closing lets every wire go.
#include "standin_fixture.h"

namespace gpio_test {
namespace {

struct Style {
    const char *name;
    bool separate;   // a driver and an input line
    bool invert_out;
    bool invert_in;
};

constexpr Style styles[] = {
    {"open_drain", false, false, false},
    {"buffer_direct", true, false, false},     // 7407 out, direct input
    {"buffer_inverted_in", true, false, true}, // 7407 out, inverting input
    {"inverter_direct", true, true, false},    // 7406/transistor out, direct input (the C64's way)
    {"inverter_inverted_in", true, true, true}, // 7406 out, 7406 in (the 1541's way)
};

struct Wiring {
    gpio::Wire wire;
    unsigned out;
    unsigned in;
};
constexpr Wiring wirings[] = {
    {gpio::Wire::atn, 17, 5}, {gpio::Wire::clk, 27, 6}, {gpio::Wire::data, 22, 13},
    {gpio::Wire::reset, 23, 19}, {gpio::Wire::srq, 24, 26},
};

// The keys of one wire in a style, for both the board and the backend.
void add_wire(Keys &keys, const Wiring &wiring, const Style &style) {
    const std::string key(gpio::wire_key(wiring.wire));
    keys[key] = std::to_string(wiring.out);
    if (style.separate)
        keys[key + "_in"] = std::to_string(wiring.in);
    keys[key + "_invert_out"] = style.invert_out ? "yes" : "no";
    keys[key + "_invert_in"] = style.invert_in ? "yes" : "no";
}

class Mapping : public StandinTest {
protected:
    // Opens with the styles given per wire, checks every wire both ways.
    void check(const std::vector<const Style *> &per_wire) {
        Keys keys{{"chip", "gpiochip0"}};
        for (std::size_t i = 0; i < std::size(wirings); ++i)
            add_wire(keys, wirings[i], *per_wire[i]);
        hardware(keys);
        std::string reason;
        gpio::GpioLines *lines = open(keys, &reason);
        ASSERT_TRUE(lines) << reason;
        EXPECT_EQ(vestrik_gpiod_standin_wires(), 0u);
        for (std::size_t i = 0; i < std::size(wirings); ++i) {
            const Wiring &wiring = wirings[i];
            const Style &style = *per_wire[i];
            const unsigned mask = gpio::wire_mask(wiring.wire);
            SCOPED_TRACE(std::string(gpio::wire_key(wiring.wire)) + " as " + style.name);
            // Released: the pin at the level that lets the wire go.
            EXPECT_EQ(vestrik_gpiod_standin_pin_value(wiring.out), style.invert_out ? 0 : 1);

            lines->drive(mask, 0);
            EXPECT_EQ(vestrik_gpiod_standin_host_pulls(), mask);
            EXPECT_EQ(vestrik_gpiod_standin_wires(), mask);
            EXPECT_EQ(vestrik_gpiod_standin_pin_value(wiring.out), style.invert_out ? 1 : 0);
            EXPECT_EQ(lines->read().lines, mask);
            EXPECT_EQ(lines->driven(), mask);

            lines->drive(0, mask);
            EXPECT_EQ(vestrik_gpiod_standin_wires(), 0u);
            EXPECT_EQ(lines->read().lines, 0u);

            // A device pulls the wire: the host reads the wire, not its own
            // output (write-only lines can only report the host's output).
            const bool readable = style.separate || !style.invert_out;
            vestrik_gpiod_standin_probe(mask, 0);
            EXPECT_EQ(lines->read().lines, readable ? mask : 0u);
            const WaitResult seen = lines->wait(mask, mask, lines->now() + microseconds(100), Pace::spin);
            EXPECT_EQ(seen.met, readable);
            vestrik_gpiod_standin_probe(0, mask);
            EXPECT_EQ(lines->read().lines, 0u);
        }
        // Everything asserted at once, then closed: every wire let go and
        // every line given back.
        lines->drive(all_lines, 0);
        EXPECT_EQ(vestrik_gpiod_standin_wires(), all_lines);
        close();
        EXPECT_EQ(vestrik_gpiod_standin_wires(), 0u);
        for (std::size_t i = 0; i < std::size(wirings); ++i) {
            EXPECT_EQ(vestrik_gpiod_standin_pin_requested(wirings[i].out), 0);
            EXPECT_EQ(vestrik_gpiod_standin_pin_requested(wirings[i].in), 0);
        }
    }
};

TEST_F(Mapping, EveryStyleOnEveryWire) {
    for (const Style &style : styles) {
        SCOPED_TRACE(style.name);
        vestrik_gpiod_standin_reset();
        check(std::vector<const Style *>(std::size(wirings), &style));
    }
}

TEST_F(Mapping, StylesMixedAcrossWires) {
    // Each wire in another style, rotated, so that no wire borrows another's
    // polarity or line.
    for (std::size_t shift = 0; shift < std::size(styles); ++shift) {
        std::vector<const Style *> per_wire;
        for (std::size_t i = 0; i < std::size(wirings); ++i)
            per_wire.push_back(&styles[(i + shift) % std::size(styles)]);
        SCOPED_TRACE("rotation " + std::to_string(shift));
        vestrik_gpiod_standin_reset();
        check(per_wire);
    }
}

TEST_F(Mapping, WriteOnlyAtnAndResetThroughInverters) {
    // The C64's own way: CLK and DATA read back through inputs, ATN and
    // RESET only driven.
    Keys keys{{"chip", "gpiochip0"}, {"atn", "17"}, {"clk", "27"}, {"clk_in", "6"}, {"data", "22"},
              {"data_in", "13"}, {"reset", "23"}, {"invert_out", "yes"}};
    hardware(keys);
    std::string reason;
    gpio::GpioLines *lines = open(keys, &reason);
    ASSERT_TRUE(lines) << reason;
    lines->drive(line_atn | line_reset, 0);
    EXPECT_EQ(vestrik_gpiod_standin_wires(), line_atn | line_reset);
    EXPECT_EQ(lines->read().lines, line_atn | line_reset);
    lines->drive(0, line_atn | line_reset);
    EXPECT_EQ(vestrik_gpiod_standin_wires(), 0u);
}

} // namespace
} // namespace gpio_test

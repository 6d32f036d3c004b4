// The 6522 against tables written from the chip's documented behaviour:
// timers cycle by cycle, interrupt registers, port and control-line modes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "emu/m6522/m6522.h"

namespace {

using vestrik::emu::Cycle;
using vestrik::emu::M6522;

struct TestPins final : M6522::Pins {
    std::uint8_t a_in = 0xFF, b_in = 0xFF;
    std::vector<std::pair<std::uint8_t, Cycle>> a_changes, b_changes;
    std::uint8_t port_a_input() override { return a_in; }
    std::uint8_t port_b_input() override { return b_in; }
    void port_a_changed(std::uint8_t levels, Cycle at) override { a_changes.emplace_back(levels, at); }
    void port_b_changed(std::uint8_t levels, Cycle at) override { b_changes.emplace_back(levels, at); }
};

struct Via {
    TestPins pins;
    M6522 chip{pins};
    std::uint16_t t1(Cycle at) { // low first, as a program reads it; clears the flag
        std::uint8_t low = chip.read(M6522::t1_low, at);
        return static_cast<std::uint16_t>(low | (chip.read(M6522::t1_high, at) << 8));
    }
    std::uint16_t t2(Cycle at) {
        std::uint8_t low = chip.read(M6522::t2_low, at);
        return static_cast<std::uint16_t>(low | (chip.read(M6522::t2_high, at) << 8));
    }
    bool flag(std::uint8_t bit, Cycle at) { return (chip.read(M6522::ifr, at) & bit) != 0; }
};

// Writing the high byte in cycle 10 with latch 3: 3, 2, 1, 0, $FFFF (the
// flag set from then on), and on down through $FFFF in one-shot mode; a
// reload of the latch after $FFFF when free-running (period N + 2).
TEST(M6522Timers, T1CycleByCycle) {
    struct Step {
        Cycle at;
        std::uint16_t one_shot, free_run;
    };
    const Step steps[] = {
        {11, 3, 3},      {12, 2, 2},      {13, 1, 1},      {14, 0, 0},           {15, 0xFFFF, 0xFFFF},
        {16, 0xFFFE, 3}, {19, 0xFFFB, 0}, {20, 0xFFFA, 0xFFFF}, {21, 0xFFF9, 3},
    };
    for (bool free_run : {false, true}) {
        for (const Step &s : steps) {
            // A fresh chip per step, as reading the counter clears the flag.
            Via via;
            via.chip.write(M6522::acr, free_run ? 0x40 : 0x00, 0);
            via.chip.write(M6522::t1_low, 3, 5);
            via.chip.write(M6522::t1_high, 0, 10);
            EXPECT_EQ(via.flag(M6522::irq_t1, s.at), s.at >= 15) << "cycle " << s.at;
            EXPECT_EQ(via.t1(s.at), free_run ? s.free_run : s.one_shot) << "cycle " << s.at;
        }
    }
}

TEST(M6522Timers, T1FlagSetOnceOneShotAndEveryPeriodFreeRunning) {
    for (bool free_run : {false, true}) {
        Via via;
        via.chip.write(M6522::acr, free_run ? 0x40 : 0x00, 0);
        via.chip.write(M6522::t1_low, 3, 1);
        via.chip.write(M6522::t1_high, 0, 10);
        std::vector<Cycle> flags;
        for (Cycle c = 11; c < 40; ++c) {
            if (via.flag(M6522::irq_t1, c)) {
                flags.push_back(c);
                via.chip.read(M6522::t1_low, c); // acknowledge
            }
        }
        if (free_run)
            EXPECT_EQ(flags, (std::vector<Cycle>{15, 20, 25, 30, 35}));
        else
            EXPECT_EQ(flags, (std::vector<Cycle>{15}));
    }
}

TEST(M6522Timers, T1LatchWriteTakesEffectAtTheNextReload) {
    Via via;
    via.chip.write(M6522::acr, 0x40, 0);
    via.chip.write(M6522::t1_low, 3, 1);
    via.chip.write(M6522::t1_high, 0, 10); // time-outs at 15, 20, ...
    via.chip.write(M6522::t1_latch_low, 10, 16);
    via.chip.write(M6522::t1_latch_high, 0, 16);
    EXPECT_EQ(via.t1(17), 2);              // still counting the old period
    EXPECT_EQ(via.t1(21), 10);             // reloaded with the new latch
    via.chip.advance(40);
    EXPECT_EQ(via.chip.next_event(), 20u + 12 + 12); // period 12 from 20: 32, then 44
}

TEST(M6522Timers, T1DrivesPb7) {
    Via via;
    via.chip.write(M6522::ddr_b, 0x00, 0);
    via.chip.write(M6522::acr, 0xC0, 0); // free-running, PB7 output
    via.chip.write(M6522::t1_low, 2, 1);
    via.pins.b_changes.clear();
    via.chip.write(M6522::t1_high, 0, 10); // time-outs at 14, 18, 22
    via.chip.advance(23);
    const std::vector<std::pair<std::uint8_t, Cycle>> expected{{0x7F, 10}, {0xFF, 14}, {0x7F, 18}, {0xFF, 22}};
    EXPECT_EQ(via.pins.b_changes, expected);
    via.pins.b_in = 0x00;
    EXPECT_EQ(via.chip.read(M6522::port_b, 23), 0x80); // PB7 reads the timer output
}

TEST(M6522Timers, T2OneShotAndPulseCounting) {
    Via via;
    via.chip.write(M6522::t2_low, 4, 0);
    via.chip.write(M6522::t2_high, 0, 10); // 4 at 11 ... 0 at 15, $FFFF at 16
    EXPECT_EQ(via.chip.read(M6522::t2_high, 12), 0);
    EXPECT_FALSE(via.flag(M6522::irq_t2, 15));
    EXPECT_TRUE(via.flag(M6522::irq_t2, 16));
    EXPECT_EQ(via.t2(17), 0xFFFE); // the read clears the flag
    EXPECT_FALSE(via.flag(M6522::irq_t2, 17));
    EXPECT_EQ(via.chip.next_event(), vestrik::emu::never); // no second time-out
    EXPECT_FALSE(via.flag(M6522::irq_t2, 70000));

    Via pulses;
    pulses.chip.write(M6522::acr, 0x20, 0);
    pulses.chip.write(M6522::t2_low, 3, 1);
    pulses.chip.write(M6522::t2_high, 0, 2);
    pulses.chip.pulse_pb6(100);
    pulses.chip.pulse_pb6(200);
    EXPECT_FALSE(pulses.flag(M6522::irq_t2, 201));
    EXPECT_EQ(pulses.chip.read(M6522::t2_low, 5000), 1); // does not count cycles
    pulses.chip.pulse_pb6(6000);
    EXPECT_TRUE(pulses.flag(M6522::irq_t2, 6001));
}

TEST(M6522Interrupts, EnableFlagAndOutput) {
    struct Step {
        unsigned reg;
        std::uint8_t value;
        std::uint8_t ier_reads, ifr_reads;
        bool irq;
    };
    Via via;
    via.chip.write(M6522::pcr, 0x01, 0); // CA1 rising
    via.chip.set_ca1(false, 0);
    via.chip.set_ca1(true, 1); // CA1 flag
    const Step steps[] = {
        {M6522::ier, 0x00, 0x80, 0x02, false},        // nothing enabled; bit 7 reads 1
        {M6522::ier, 0x82, 0x82, 0x82, true},         // enable CA1: bit 7 of IFR = any
        {M6522::ier, 0xC0, 0xC2, 0x82, true},         // enable T1 as well
        {M6522::ier, 0x02, 0xC0, 0x02, false},        // bit 7 = 0 clears the bits written as 1
        {M6522::ier, 0x82, 0xC2, 0x82, true},
        {M6522::ifr, 0x02, 0xC2, 0x00, false},        // writing 1 clears the flag
    };
    Cycle at = 2;
    for (const Step &s : steps) {
        via.chip.write(s.reg, s.value, at++);
        EXPECT_EQ(via.chip.read(M6522::ier, at), s.ier_reads) << "write " << int(s.value);
        EXPECT_EQ(via.chip.read(M6522::ifr, at), s.ifr_reads) << "write " << int(s.value);
        EXPECT_EQ(via.chip.irq(), s.irq) << "write " << int(s.value);
        ++at;
    }
}

TEST(M6522Ports, DirectionsAndPinLevels) {
    Via via;
    via.pins.a_in = 0x0F;
    via.pins.b_in = 0x0F;
    via.chip.write(M6522::ddr_a, 0xF0, 1);
    via.chip.write(M6522::ddr_b, 0xF0, 2);
    via.chip.write(M6522::port_a, 0xA5, 3);
    via.chip.write(M6522::port_b, 0xA5, 4);
    // Outputs as written, inputs pulled up, as the outside sees them.
    EXPECT_EQ(via.pins.a_changes.back(), (std::pair<std::uint8_t, Cycle>{0xAF, 3}));
    EXPECT_EQ(via.pins.b_changes.back(), (std::pair<std::uint8_t, Cycle>{0xAF, 4}));
    // Port A reads pins: outputs driven, inputs from outside.
    EXPECT_EQ(via.chip.read(M6522::port_a, 5), 0xAF);
    // Port B: the ORB latch for outputs, the pins for inputs.
    via.pins.b_in = 0x03;
    EXPECT_EQ(via.chip.read(M6522::port_b, 6), 0xA3);
    EXPECT_EQ(via.chip.read(M6522::ddr_b, 7), 0xF0);
}

TEST(M6522Control, Ca1EdgesAndPortALatch) {
    Via via;
    via.chip.write(M6522::acr, 0x01, 0); // latch port A on CA1
    via.chip.write(M6522::pcr, 0x00, 0); // falling edge
    via.pins.a_in = 0x5A;
    via.chip.set_ca1(true, 1); // rising: not active (and it starts high)
    EXPECT_FALSE(via.flag(M6522::irq_ca1, 2));
    via.chip.set_ca1(false, 3);
    EXPECT_TRUE(via.flag(M6522::irq_ca1, 4));
    via.pins.a_in = 0x00;
    EXPECT_EQ(via.chip.read(M6522::port_a_quiet, 5), 0x5A); // latched, flag kept
    EXPECT_TRUE(via.flag(M6522::irq_ca1, 6));
    EXPECT_EQ(via.chip.read(M6522::port_a, 7), 0x5A); // clears the flag
    EXPECT_FALSE(via.flag(M6522::irq_ca1, 8));
    via.chip.write(M6522::pcr, 0x01, 9); // rising now
    via.chip.set_ca1(true, 10);
    EXPECT_TRUE(via.flag(M6522::irq_ca1, 11));
    EXPECT_EQ(via.chip.read(M6522::port_a, 12), 0x00); // latched at the new edge
}

// CA2 in each PCR mode: input edges and whether a port A access clears
// the flag; output levels after a port access and after a CA1 edge.
TEST(M6522Control, Ca2Modes) {
    struct Case {
        std::uint8_t mode;      // PCR bits 3-1
        bool flag_on_fall, flag_on_rise, cleared_by_port_read;
        bool low_after_read;    // the output level in the cycle after a read of port A
        bool high_after_ca1;    // the output after an active CA1 edge
    };
    const Case cases[] = {
        {0, true, false, true, false, false},  // input, falling
        {1, true, false, false, false, false}, // input, falling, independent
        {2, false, true, true, false, false},  // input, rising
        {3, false, true, false, false, false}, // input, rising, independent
        {4, false, false, true, true, true},   // handshake
        {5, false, false, true, true, false},  // pulse
        {6, false, false, true, true, false},  // low
        {7, false, false, true, false, false}, // high
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("CA2 mode " + std::to_string(c.mode));
        Via via;
        via.chip.write(M6522::pcr, static_cast<std::uint8_t>(c.mode << 1), 0);
        via.chip.set_ca2(false, 1);
        EXPECT_EQ(via.flag(M6522::irq_ca2, 2), c.flag_on_fall);
        via.chip.write(M6522::ifr, 0x7F, 3);
        via.chip.set_ca2(true, 4);
        EXPECT_EQ(via.flag(M6522::irq_ca2, 5), c.flag_on_rise);
        via.chip.read(M6522::port_a, 6);
        if (c.flag_on_rise) {
            EXPECT_EQ(!via.flag(M6522::irq_ca2, 7), c.cleared_by_port_read);
        }
        EXPECT_EQ(!via.chip.ca2_output(7), c.low_after_read);
        if (c.mode == 5) {
            EXPECT_TRUE(via.chip.ca2_output(8)); // one cycle only
        }
        via.chip.set_ca1(false, 9); // the active (falling) edge
        if (c.mode == 4) {
            EXPECT_EQ(via.chip.ca2_output(10), c.high_after_ca1);
        }
    }
}

TEST(M6522Control, Cb2HandshakeOnPortBWritesOnly) {
    Via via;
    via.chip.write(M6522::pcr, 0x80 | 0x10, 0); // CB2 handshake, CB1 rising
    via.chip.read(M6522::port_b, 1);
    EXPECT_TRUE(via.chip.cb2_output(2)); // a read does not start it
    via.chip.write(M6522::port_b, 0x00, 3);
    EXPECT_FALSE(via.chip.cb2_output(4));
    via.chip.set_cb1(false, 5); // falling: not active
    EXPECT_FALSE(via.chip.cb2_output(6));
    via.chip.set_cb1(true, 7);
    EXPECT_TRUE(via.chip.cb2_output(8));
    EXPECT_TRUE(via.flag(M6522::irq_cb1, 8));
    via.chip.write(M6522::pcr, 0xA0, 9); // pulse
    via.chip.write(M6522::port_b, 0x00, 10);
    EXPECT_FALSE(via.chip.cb2_output(11));
    EXPECT_TRUE(via.chip.cb2_output(12));
}

TEST(M6522Reset, ClearsRegistersKeepsTimerLatches) {
    Via via;
    via.chip.write(M6522::ddr_b, 0xFF, 0);
    via.chip.write(M6522::port_b, 0x12, 1);
    via.chip.write(M6522::acr, 0x41, 2);
    via.chip.write(M6522::pcr, 0xEE, 3);
    via.chip.write(M6522::ier, 0xFF, 4);
    via.chip.write(M6522::t1_low, 0x00, 5);
    via.chip.write(M6522::t1_high, 0x3A, 6);
    via.chip.write(M6522::shift, 0x99, 7);
    via.pins.b_changes.clear();
    via.chip.reset(100);
    EXPECT_EQ(via.pins.b_changes.back(), (std::pair<std::uint8_t, Cycle>{0xFF, 100})); // all inputs, pulled up
    for (unsigned reg : {M6522::ddr_b, M6522::acr, M6522::pcr})
        EXPECT_EQ(via.chip.read(reg, 101), 0) << "register " << reg;
    EXPECT_EQ(via.chip.read(M6522::ier, 101), 0x80);
    EXPECT_EQ(via.chip.read(M6522::t1_latch_high, 101), 0x3A);
    EXPECT_EQ(via.chip.read(M6522::shift, 101), 0x99);
    EXPECT_EQ(via.chip.read(M6522::t1_high, 101), static_cast<std::uint8_t>((0x3A00 - (101 - 7)) >> 8));
}

} // namespace

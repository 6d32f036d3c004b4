/*
 * Tests how a parallel cable is found: patterns are written to the drive's port with memory
 * commands, and the computer's port is read to see whether they arrive. The drive type gives the
 * port address; when the type is not known, the drive is identified over the bus first. A failed
 * identification is an error, while a write that fails later just means that there is no cable.
 * The model stands for both ends, with port and cable set for each case, and the order of writes
 * is checked through memory_writes().
 */
#include <chrono>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "drive/parallel_cable.h"
#include "drive_fixture.h"

namespace drive_test {
namespace {

using Writes = std::vector<std::pair<unsigned, std::vector<unsigned char>>>;
using vestrik::drive::output_pia;

class ParallelCable : public DriveTest {
  protected:
    // Footprint and port are set independently, so a test can give a drive a working port that its
    // type says it does not have.
    void drive(std::uint16_t footprint, unsigned port, bool cable) {
        model->memory[0xFF40] = static_cast<unsigned char>(footprint & 0xFF);
        model->memory[0xFF41] = static_cast<unsigned char>(footprint >> 8);
        model->port = port;
        model->cable = cable;
    }
    int detect(cbm_device_type *type_pointer) {
        return cbm_identify_xp1541(handle, device, type_pointer, &cable);
    }

    // Data direction register first, the pattern, then lines back to inputs.
    static Writes failed_pattern(unsigned port, unsigned char pattern) {
        return {{port + 2, {0xFF}}, {port, {pattern}}, {port + 2, {0x00}}};
    }
    // The first pattern came back, so the lines stay outputs until the second has been tried, and
    // only then is 0x00 written. 0x55 and 0xAA are complements, so every one of the eight lines is
    // seen both low and high.
    static Writes passed(unsigned port) {
        return {{port + 2, {0xFF}}, {port, {0x55}}, {port + 2, {0xFF}},
                {port, {0xAA}},     {port + 2, {0x00}}};
    }

    // A known 1541 whose adapter does not read the first pattern back.
    void expect_first_pattern_to_fail() {
        // A known type skips identification, which leaves the pattern writes as the only memory
        // commands.
        cbm_device_type type = DEVICE_TYPE_1541;
        EXPECT_EQ(detect(&type), 0);
        EXPECT_EQ(cable, 0);
        EXPECT_EQ(memory_writes(), failed_pattern(0x1801, 0x55));
    }

    // Differs from the answers 1, 0 and -1, so a call that does not write the result is noticed.
    int cable = 7;
};

// Opens the second plugin section, so the same tests can run on a driver without a port read.
class ParallelCableWithoutPortRead : public ParallelCable {
  protected:
    const char *plugin() const override { return "drive_model_no_pp"; }
};

constexpr std::uint16_t footprint_1541 = 0xF00F;
constexpr std::uint16_t footprint_1571 = 0x02AC;

TEST(PortAddress, ByDeviceType) {
    // Three types have a port address; the others give 0. INT_MIN and INT_MAX show that numbers
    // which are no device type at all are accepted too.
    const std::pair<int, int> cases[] = {
        {DEVICE_TYPE_1541, 0x1801}, {DEVICE_TYPE_1570, 0x4001}, {DEVICE_TYPE_1571, 0x4001},
        {DEVICE_TYPE_UNKNOWN, 0},   {DEVICE_TYPE_1581, 0},      {4, 0},
        {DEVICE_TYPE_8250, 0},      {INT_MIN, 0},               {INT_MAX, 0},
    };
    for (const auto &[type, address] : cases) {
        EXPECT_EQ(cbm_determine_pport_address(type), address) << type;
    }
}

TEST_F(ParallelCable, PresentCableAnswersBothPatterns) {
    drive(footprint_1541, 0x1801, true);
    cbm_device_type type = DEVICE_TYPE_1541;
    EXPECT_EQ(detect(&type), 0);
    EXPECT_EQ(cable, 1);
    EXPECT_EQ(memory_writes(), passed(0x1801));
    EXPECT_EQ(model->memory[0x1803], 0x00);
    const auto poke = [](const char *command) {
        return std::vector<std::string>{"listen 8 15", command, "write 1", "unlisten"};
    };
    // Five memory writes of one byte each, every one its own LISTEN and UNLISTEN. The port is read
    // once before the first write and once after each pattern.
    EXPECT_EQ(trace(), joined({{"pp_read"}, poke("write M-W 03 18 01"),
                               poke("write M-W 01 18 01"), {"pp_read"},
                               poke("write M-W 03 18 01"), poke("write M-W 01 18 01"),
                               {"pp_read"}, poke("write M-W 03 18 01")}));

    // One read ahead, then one after each pattern, each once the lines had
    // time to settle.
    std::vector<std::chrono::steady_clock::time_point> pattern_written;
    std::vector<std::chrono::steady_clock::time_point> port_read;
    for (std::size_t i = 0; i < model->calls.size(); ++i) {
        const auto &call = model->calls[i];
        if (call.operation == Operation::pp_read) {
            port_read.push_back(call.when);
        } else if (call.operation == Operation::raw_write && call.bytes.size() == 1 &&
                   (call.bytes[0] == 0x55 || call.bytes[0] == 0xAA)) {
            pattern_written.push_back(call.when);
        }
    }
    ASSERT_EQ(port_read.size(), 3U);
    ASSERT_EQ(pattern_written.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        // Entry 0 of port_read is the read ahead of the patterns, so pattern i belongs to read i +
        // 1. The steady clock cannot be set back, which keeps the difference meaningful.
        EXPECT_GE(port_read[i + 1] - pattern_written[i], std::chrono::milliseconds(10));
    }
}

TEST_F(ParallelCable, AbsentCableFailsTheFirstPattern) {
    drive(footprint_1541, 0x1801, false);
    expect_first_pattern_to_fail();
    // The read ahead and the one after 0x55; the second pattern is not tried once the first has
    // failed.
    EXPECT_EQ(count(Operation::pp_read), 2U);
}

TEST_F(ParallelCableWithoutPortRead, PortReadsAllOnes) {
    // The cable is plugged in here, so the failure comes from the port read alone: all ones is
    // 0xFF and not 0x55.
    drive(footprint_1541, 0x1801, true);
    expect_first_pattern_to_fail();
}

TEST_F(ParallelCable, UnknownTypeIsIdentifiedFirst) {
    drive(footprint_1571, 0x4001, true);
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    EXPECT_EQ(detect(&type), 0);
    // The identified type is handed back to the caller, and it moves the port from 0x1801 to
    // 0x4001.
    EXPECT_EQ(type, DEVICE_TYPE_1571);
    EXPECT_EQ(cable, 1);
    EXPECT_EQ(commands().front(), "write M-R 40 FF 02");
    EXPECT_EQ(memory_writes(), passed(0x4001));
}

TEST_F(ParallelCable, WithoutTypeVariableTheDriveIsAlwaysIdentified) {
    drive(footprint_1541, 0x1801, true);
    // Without a variable there is no type to start from, so the footprint is read even though the
    // caller may know the drive.
    EXPECT_EQ(detect(nullptr), 0);
    EXPECT_EQ(cable, 1);
    EXPECT_EQ(commands().front(), "write M-R 40 FF 02");
    EXPECT_EQ(memory_writes(), passed(0x1801));
}

TEST_F(ParallelCable, SilentDriveFailsIdentification) {
    fail(Operation::listen, 0, forever, 1);
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    EXPECT_EQ(detect(&type), -1);
    // Here -1 means that the question could not be answered, as opposed to 0 for a drive without a
    // cable.
    EXPECT_EQ(cable, -1);
    EXPECT_EQ(type, DEVICE_TYPE_UNKNOWN);
}

TEST_F(ParallelCable, TypesWithoutPortCauseNoBusTraffic) {
    for (const cbm_device_type known : {DEVICE_TYPE_1581, DEVICE_TYPE_2031, DEVICE_TYPE_8250}) {
        cbm_device_type type = known;
        cable = 7;
        EXPECT_EQ(detect(&type), 0) << known;
        EXPECT_EQ(cable, 0) << known;
        EXPECT_EQ(type, known);
    }
    // A drive that identifies as one of them.
    drive(0x01BA, 0x1801, true);
    // The model would answer at 0x1801, but the footprint of a 1581 rules the port out before any
    // pattern is sent. The model is not reset after the loop, so the counts below cover the known
    // types as well.
    EXPECT_EQ(detect(nullptr), 0);
    EXPECT_EQ(cable, 0);
    EXPECT_EQ(count(Operation::pp_read), 0U);
    EXPECT_TRUE(memory_writes().empty());
}

TEST_F(ParallelCable, WithoutAnswerVariableNothingHappens) {
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    // Returns 1 before looking at the type; otherwise the unknown type would have started an
    // identification and left calls in the model.
    EXPECT_EQ(cbm_identify_xp1541(handle, device, &type, nullptr), 1);
    EXPECT_EQ(cbm_identify_xp1541(handle, device, nullptr, nullptr), 1);
    EXPECT_EQ(type, DEVICE_TYPE_UNKNOWN);
    EXPECT_TRUE(model->calls.empty());
}

TEST_F(ParallelCable, FailedDriveWriteMeansNoCable) {
    drive(footprint_1541, 0x1801, true);
    fail(Operation::listen, 0, forever, 1);
    cbm_device_type type = DEVICE_TYPE_1541;
    EXPECT_EQ(detect(&type), 0);
    EXPECT_EQ(cable, 0);
    // The first direction write goes through an upload with its one try and five retries. After
    // that the test stops, so the read ahead stays the only port read.
    EXPECT_EQ(count(Operation::listen), 6U);
    EXPECT_EQ(count(Operation::pp_read), 1U);
}

TEST_F(ParallelCable, OnePatternTest) {
    struct Case {
        const char *what;
        bool cable;
        std::vector<Fault> faults;
        int result;
        Writes writes;
        unsigned char direction; // left in the data-direction register
    };
    // The result is 0 when the pattern came back, 1 when it did not and -1 when a write failed.
    // Only the mismatch puts the lines back to inputs; after a match they stay outputs, and the
    // caller has to write 0x00 when it is done. LISTEN 0 carries the direction write, so a fault
    // from LISTEN 1 on hits just the pattern.
    const Case cases[] = {
        {"came back", true, {}, 0, {{0x1803, {0xFF}}, {0x1801, {0x3C}}}, 0xFF},
        {"did not come back", false, {}, 1, failed_pattern(0x1801, 0x3C), 0x00},
        {"direction write failed", true, {{Operation::listen, 0, forever, 1}}, -1, {}, 0x00},
        // The lines stay outputs when the pattern itself cannot be written.
        {"pattern write failed", true, {{Operation::listen, 1, forever, 1}}, -1,
         {{0x1803, {0xFF}}}, 0xFF},
    };
    for (const Case &c : cases) {
        model->reset();
        drive(footprint_1541, 0x1801, c.cable);
        // Comes after the reset, which would clear the faults again.
        model->faults = c.faults;
        EXPECT_EQ(output_pia(handle, device, 0x1801, 0x3C), c.result) << c.what;
        EXPECT_EQ(memory_writes(), c.writes) << c.what;
        EXPECT_EQ(model->memory[0x1803], c.direction) << c.what;
    }
}

} // namespace
} // namespace drive_test

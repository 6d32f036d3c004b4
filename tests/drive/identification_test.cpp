/*
 * Plants two-byte footprints in the model's memory and checks the type, the name and the exact bus
 * traffic that cbm_identify makes of them. The footprint at 0xFF40 usually settles the matter in
 * one read; the value 0xAAAA there leads to a second read at 0xFFFE. Faults are scripted by call
 * number, so table tests reset the model before each row. The text for unknown drives belongs to
 * the library and survives such a reset, so what an earlier identification left in it can show up
 * later.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive_fixture.h"

namespace drive_test {
namespace {

using Lines = std::vector<std::string>;

// The command carries the address low byte first and then the length: 40 FF 02 asks for two bytes
// from 0xFF40. Three bytes are read, one more than the command names, so a read of 2 counts as
// short. The closing untalk is added by the tests.
const Lines first_read = {"listen 8 15", "write M-R 40 FF 02", "unlisten", "talk 8 15", "read 3"};
const Lines second_read = {"listen 8 15", "write M-R FE FF 02", "unlisten", "talk 8 15", "read 3"};

class Identification : public DriveTest {
  protected:
    // Low byte first, as the drive's processor stores a word: 0x01BA at 0xFF40 puts BA there and
    // 01 at 0xFF41.
    void footprint_at(unsigned address, std::uint16_t footprint) {
        model->memory[address] = static_cast<unsigned char>(footprint & 0xFF);
        model->memory[address + 1] = static_cast<unsigned char>(footprint >> 8);
    }
    // The second value matters only when the first is the ambiguous 0xAAAA, so most tests leave it
    // at 0.
    void footprints(std::uint16_t first, std::uint16_t second = 0) {
        footprint_at(0xFF40, first);
        footprint_at(0xFFFE, second);
    }
    int identify() { return cbm_identify(handle, device, &type, &name); }

    // Starts as a real type, so that DEVICE_TYPE_UNKNOWN after the first call must have been
    // written by it.
    cbm_device_type type = DEVICE_TYPE_1541;
    const char *name = "";
};

TEST_F(Identification, EveryKnownFootprintNamesItsDrive) {
    struct Row {
        std::uint16_t footprint;
        const char *name;
        cbm_device_type type;
    };
    // Type and name answer different questions. Replacement ROMs all report the type of the drive
    // they run in and differ in name alone, and two footprints may share one name, as 0x20F8 and
    // 0xC320 do for the 4040.
    const Row rows[] = {
        {0x01BA, "1581", DEVICE_TYPE_1581},
        {0x02AC, "1571", DEVICE_TYPE_1571},
        {0x094C, "Prologic DOS", DEVICE_TYPE_1541},
        {0x10CA, "DolphinDOS 1541", DEVICE_TYPE_1541},
        {0x180D, "Turbo Access / Turbo Trans", DEVICE_TYPE_1541},
        {0x20F8, "4040", DEVICE_TYPE_4040},
        {0x2710, "ProfessionalDOS 1541", DEVICE_TYPE_1541},
        {0x32F0, "3040", DEVICE_TYPE_3040},
        {0x6F10, "SpeedDOS 1541", DEVICE_TYPE_1541},
        {0x8085, "JiffyDOS 1541", DEVICE_TYPE_1541},
        {0xAEEA, "64'er DOS 1541", DEVICE_TYPE_1541},
        {0xC320, "4040", DEVICE_TYPE_4040},
        {0xC611, "8250 dos2.7", DEVICE_TYPE_8250},
        {0xC866, "8250 dos2.7", DEVICE_TYPE_8250},
        {0xCD18, "1541C", DEVICE_TYPE_1541},
        {0xF00F, "1541-II", DEVICE_TYPE_1541},
        {0xF2E9, "8050 dos2.5", DEVICE_TYPE_8050},
        {0xFEB6, "2031", DEVICE_TYPE_2031},
        {0xFED7, "1570", DEVICE_TYPE_1570},
    };
    for (const Row &row : rows) {
        model->reset();
        footprints(row.footprint);
        EXPECT_EQ(identify(), 0) << row.name;
        EXPECT_EQ(type, row.type) << row.name;
        EXPECT_STREQ(name, row.name);
        // The trace ends after one read: a known footprint must not cause a look at 0xFFFE.
        EXPECT_EQ(trace(), joined({first_read, {"untalk"}})) << row.name;
    }
}

TEST_F(Identification, UnknownFootprintsSpellTheirDigits) {
    struct Case {
        std::uint16_t footprint;
        const char *text;
    };
    // Each hexadecimal digit is spelled as the character that many places after '@'. 0x1234
    // becomes ABCD, and 0xFE67 becomes O, N, F, G for 15, 14, 6, 7. That last value is unknown
    // here although it names a drive when read as the second footprint.
    const Case cases[] = {
        {0x1234, "*unknown*, footprint=<ABCD>"},
        {0x0000, "*unknown*, footprint=<@@@@>"},
        {0xFFFF, "*unknown*, footprint=<OOOO>"},
        {0xFE67, "*unknown*, footprint=<ONFG>"},
    };
    const char *first = nullptr;
    for (const Case &c : cases) {
        model->reset();
        footprints(c.footprint);
        EXPECT_EQ(identify(), 0) << c.text;
        EXPECT_EQ(type, DEVICE_TYPE_UNKNOWN) << c.text;
        EXPECT_STREQ(name, c.text);
        // One library-owned text: a pointer held from before shows the latest.
        first = first != nullptr ? first : name;
        // Both sides are char pointers, so this compares addresses and not letters.
        EXPECT_EQ(name, first);
    }
}

TEST_F(Identification, AmbiguousFootprintReadsASecondOne) {
    struct Case {
        const char *what;
        std::uint16_t second;
        std::vector<Fault> faults;
        cbm_device_type type;
        const char *name;
        Lines trace;
    };
    const Lines both = joined({first_read, {"untalk"}, second_read, {"untalk"}});
    // Once the first footprint was ambiguous the call returns 0 whatever the second read does. The
    // fault rows plant 0x8085, which has a name of its own, so "1540 or 1541" there shows that the
    // fallback was taken. A second 0xAAAA gets the same answer without a third read.
    const Case cases[] = {
        {"plain ROM", 0xFE67, {}, DEVICE_TYPE_1541, "1540 or 1541", both},
        {"known variant", 0x8085, {}, DEVICE_TYPE_1541, "JiffyDOS 1541", both},
        {"ambiguous again", 0xAAAA, {}, DEVICE_TYPE_1541, "1540 or 1541", both},
        {"unknown variant", 0x4321, {}, DEVICE_TYPE_UNKNOWN, "*unknown*, footprint=<DCBA>", both},
        {"second command refused",
         0x8085,
         {{Operation::listen, 1, 1, 1}},
         DEVICE_TYPE_1541,
         "1540 or 1541",
         joined({first_read, {"untalk", "listen 8 15", "untalk"}})},
        {"second TALK refused",
         0x8085,
         {{Operation::talk, 1, 1, 1}},
         DEVICE_TYPE_1541,
         "1540 or 1541",
         joined({first_read,
                 {"untalk", "listen 8 15", "write M-R FE FF 02", "unlisten", "talk 8 15",
                  "untalk"}})},
        {"second read short",
         0x8085,
         {{Operation::raw_read, 1, 1, 2}},
         DEVICE_TYPE_1541,
         "1540 or 1541",
         both},
    };
    // In this second round an untalk ends the traffic even after a refused LISTEN or TALK, unlike
    // a failed first read.
    for (const Case &c : cases) {
        model->reset();
        footprints(0xAAAA, c.second);
        model->faults = c.faults;
        EXPECT_EQ(identify(), 0) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_STREQ(name, c.name) << c.what;
        EXPECT_EQ(trace(), c.trace) << c.what;
    }
}

TEST_F(Identification, FailedFirstReadReportsUnknown) {
    struct Case {
        const char *what;
        Fault fault;
        Lines trace;
    };
    // Nothing is retried here: the traffic stops at the step that failed, and untalk is sent only
    // when TALK had been accepted.
    const Case cases[] = {
        {"no answer to LISTEN", {Operation::listen, 0, forever, 1}, {"listen 8 15"}},
        {"short command write",
         {Operation::raw_write, 0, 1, 2},
         {"listen 8 15", "write M-R 40 FF 02", "unlisten"}},
        {"refused TALK", {Operation::talk, 0, 1, 1},
         {"listen 8 15", "write M-R 40 FF 02", "unlisten", "talk 8 15"}},
        {"short read", {Operation::raw_read, 0, 1, 2}, joined({first_read, {"untalk"}})},
    };
    // An earlier unknown footprint leaves its letters in the text.
    footprints(0x1234);
    // Puts ABCD into the library's text. The failures below must leave those letters alone, since
    // no new footprint was read.
    ASSERT_EQ(identify(), 0);
    for (const Case &c : cases) {
        model->reset();
        // A footprint with a known name, so a fault that failed to take effect would show up as a
        // 1541-II.
        footprints(0xF00F);
        model->faults.push_back(c.fault);
        EXPECT_EQ(identify(), -1) << c.what;
        EXPECT_EQ(type, DEVICE_TYPE_UNKNOWN) << c.what;
        EXPECT_STREQ(name, "*unknown*, footprint=<ABCD>") << c.what;
        EXPECT_EQ(trace(), c.trace) << c.what;
    }
}

TEST_F(Identification, UnknownTextStartsWithDots) {
    // A fresh process, so that no earlier identification has written letters.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child do not reach the parent, so the result travels in the
    // exit code. std::exit does not return to the fixture, which is why TearDown is called by hand
    // to close the driver and remove the child's directory.
    EXPECT_EXIT(
        {
            fail(Operation::listen, 0, forever, 1);
            const bool dots = identify() == -1 &&
                              std::strcmp(name, "*unknown*, footprint=<....>") == 0;
            TearDown();
            std::exit(dots ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Identification, OutputsAreOptional) {
    footprints(0x01BA);
    EXPECT_EQ(cbm_identify(handle, device, nullptr, nullptr), 0);
    EXPECT_EQ(trace(), joined({first_read, {"untalk"}}));

    model->reset();
    // Takes the failing path with null outputs as well; the single TALK shows that it is not
    // retried.
    fail(Operation::talk, 0, 1, 1);
    EXPECT_EQ(cbm_identify(handle, device, nullptr, nullptr), -1);
    EXPECT_EQ(count(Operation::talk), 1U);
}

} // namespace
} // namespace drive_test

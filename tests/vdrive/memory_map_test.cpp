// Drive memory as the drive services see it: identification of every model,
// the parallel cable, and RAM transfers.
#include "vdrive_fixture.h"

#include <cstring>

using namespace vdrive_test;

namespace {

// The setting is the text written to the configuration, the name what cbm_identify must report.
// They differ where a setting is a number or in another letter case: "0xC611" must come back as
// "8250 dos2.7", "1541-ii" as "1541-II".
struct ModelCase {
    const char *setting;
    const char *name;
    cbm_device_type type;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase; without it a failing case prints as raw bytes.
void PrintTo(const ModelCase &c, std::ostream *out) { *out << "model=" << c.setting; }

const ModelCase model_cases[] = {
    {"1581", "1581", DEVICE_TYPE_1581},
    {"1571", "1571", DEVICE_TYPE_1571},
    {"Prologic DOS", "Prologic DOS", DEVICE_TYPE_1541},
    {"DolphinDOS 1541", "DolphinDOS 1541", DEVICE_TYPE_1541},
    {"Turbo Access / Turbo Trans", "Turbo Access / Turbo Trans", DEVICE_TYPE_1541},
    {"4040", "4040", DEVICE_TYPE_4040},
    {"C320", "4040", DEVICE_TYPE_4040},
    {"ProfessionalDOS 1541", "ProfessionalDOS 1541", DEVICE_TYPE_1541},
    {"3040", "3040", DEVICE_TYPE_3040},
    {"SpeedDOS 1541", "SpeedDOS 1541", DEVICE_TYPE_1541},
    {"JiffyDOS 1541", "JiffyDOS 1541", DEVICE_TYPE_1541},
    {"1540 or 1541", "1540 or 1541", DEVICE_TYPE_1541},
    {"64'er DOS 1541", "64'er DOS 1541", DEVICE_TYPE_1541},
    {"0xC611", "8250 dos2.7", DEVICE_TYPE_8250},
    {"c866", "8250 dos2.7", DEVICE_TYPE_8250},
    {"1541C", "1541C", DEVICE_TYPE_1541},
    {"1541-ii", "1541-II", DEVICE_TYPE_1541},
    {"8050 dos2.5", "8050 dos2.5", DEVICE_TYPE_8050},
    {"2031", "2031", DEVICE_TYPE_2031},
    {"1570", "1570", DEVICE_TYPE_1570},
};

class VdriveModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(VdriveModelTest, IdentificationNamesTheConfiguredModel) {
    VirtualDrive drive({{"model", GetParam().setting}});
    ASSERT_TRUE(drive.opened());
    // Both variables start at values no case expects, so a call that returns 0 without filling
    // them still fails below.
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    const char *name = nullptr;
    ASSERT_EQ(cbm_identify(drive.handle(), device, &type, &name), 0);
    EXPECT_EQ(type, GetParam().type);
    EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(EveryFootprint, VdriveModelTest, ::testing::ValuesIn(model_cases));

TEST(VdriveMemoryMap, DefaultModelIs1541II) {
    VirtualDrive drive;
    const char *name = nullptr;
    ASSERT_EQ(cbm_identify(drive.handle(), device, nullptr, &name), 0);
    EXPECT_STREQ(name, "1541-II");
}

TEST(VdriveMemoryMap, UnknownModelSettingRefusesTheDriver) {
    VirtualDrive drive({{"model", "1542"}});
    EXPECT_FALSE(drive.opened());
}

struct CableCase {
    const char *model;
    const char *cable;
    int answer;
};

void PrintTo(const CableCase &c, std::ostream *out) { *out << c.model << " cable=" << c.cable; }

class VdriveCableTest : public ::testing::TestWithParam<CableCase> {};

TEST_P(VdriveCableTest, DetectionFollowsTheCableSetting) {
    VirtualDrive drive({{"model", GetParam().model}, {"cable", GetParam().cable}});
    cbm_device_type type = DEVICE_TYPE_UNKNOWN;
    // No case expects -2, so a cable value left untouched fails.
    int cable = -2;
    EXPECT_EQ(cbm_identify_xp1541(drive.handle(), device, &type, &cable), 0);
    EXPECT_EQ(cable, GetParam().answer);
    // Detection leaves the port lines as inputs again.
    if (GetParam().answer == 1) {
        EXPECT_EQ(cbm_pp_read(drive.handle()), 0xFF);
    }
}

// The 1581 must answer 0 even with cable=yes: the model can overrule the setting.
INSTANTIATE_TEST_SUITE_P(Models, VdriveCableTest,
                         ::testing::Values(CableCase{"1541-II", "yes", 1}, CableCase{"1541-II", "no", 0},
                                           CableCase{"1571", "1", 1}, CableCase{"1570", "0", 0},
                                           CableCase{"1581", "yes", 0}));

TEST(VdriveMemoryMap, WithoutCableTheAdapterReadsAllOnes) {
    VirtualDrive drive;
    // The three bytes land in consecutive 6522 registers: 0xFF in port A (0x1801), 0x00 in the
    // direction of port B and 0x00 in the direction of port A (0x1803), which makes the port A
    // lines inputs.
    const uint8_t out[] = {0xFF, 0x00, 0x00};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x1801, out, 3), 3);
    EXPECT_EQ(cbm_pp_read(drive.handle()), 0xFF);
}

TEST(VdriveMemoryMap, CableCarriesBothDirections) {
    VirtualDrive drive({{"cable", "yes"}});
    // With 0xFF in the direction register 0x1803 all eight port A lines are outputs, so the 0x3C
    // stored at 0x1801 appears at the adapter.
    const uint8_t outputs[] = {0xFF};
    const uint8_t value[] = {0x3C};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x1803, outputs, 1), 1);
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x1801, value, 1), 1);
    EXPECT_EQ(cbm_pp_read(drive.handle()), 0x3C);
    // The drive's lines turn to inputs before the adapter writes; otherwise both ends would drive
    // the same lines.
    const uint8_t inputs[] = {0x00};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x1803, inputs, 1), 1);
    cbm_pp_write(drive.handle(), 0xA5);
    uint8_t seen = 0;
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x1801, &seen, 1), 1);
    EXPECT_EQ(seen, 0xA5);
}

TEST(VdriveMemoryMap, WholeRamRoundTrips) {
    VirtualDrive drive;
    Bytes ram = pattern(0x800, 7);
    // Keep the listen and talk addresses, or the drive moves away mid-upload.
    ram[0x77] = 0x20 + device;
    ram[0x78] = 0x40 + device;
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0, ram.data(), ram.size()), 0x800);
    Bytes back(0x800);
    ASSERT_EQ(cbm_download(drive.handle(), device, 0, back.data(), back.size()), 0x800);
    EXPECT_EQ(back, ram);
    // No status was read after opening, when it would still start with 73. The transfers must have
    // replaced that message with 00.
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST(VdriveMemoryMap, WholeAddressSpaceDownloadsWithFootprints) {
    VirtualDrive drive({{"model", "JiffyDOS 1541"}});
    // The buffer covers 0x0000 to 0xFFFF, so an index into it is the drive address itself.
    Bytes space(0x10000);
    ASSERT_EQ(cbm_download(drive.handle(), device, 0, space.data(), space.size()), 0x10000);
    EXPECT_EQ(space[0xFF40], 0x85);
    EXPECT_EQ(space[0xFF41], 0x80);
    EXPECT_EQ(space[0x77], 0x28);
    EXPECT_EQ(space[0x78], 0x48);
}

TEST(VdriveMemoryMap, RegistersRepeatThroughTheirWindow) {
    VirtualDrive drive;
    const uint8_t value[] = {0x5A};
    // Sixteen registers repeat through 0x1C00 to 0x1FFF, so only the low four address bits choose
    // one: 0x1C15 and 0x1FF5 both end in 5 and must show what 0x1C05 received.
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x1C05, value, 1), 1);
    uint8_t seen[2] = {};
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x1C15, seen, 1), 1);
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x1FF5, seen + 1, 1), 1);
    EXPECT_EQ(seen[0], 0x5A);
    EXPECT_EQ(seen[1], 0x5A);
}

TEST(VdriveMemoryMap, MemoryReadAnswersWithTheCountAndACarriageReturn) {
    VirtualDrive drive;
    // Count byte 0 asks for 256 bytes; no carriage return after the command.
    const uint8_t command[] = {'M', '-', 'R', 0x00, 0xFF, 0x00};
    ASSERT_EQ(cbm_exec_command(drive.handle(), device, command, sizeof command), 0);
    const Bytes answer = drive.talk_all(15);
    // 256 data bytes and the carriage return. In chunks of 64, talk_all gets four full ones and a
    // last one of a single byte, which ends its loop.
    ASSERT_EQ(answer.size(), 257u);
    // The address bytes 0x00, 0xFF start the read at 0xFF00, so index 0x40 is address 0xFF40.
    EXPECT_EQ(answer[0x40], 0x0F);
    EXPECT_EQ(answer[0x41], 0xF0);
    EXPECT_EQ(answer.back(), '\r');
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST(VdriveMemoryMap, NewDeviceNumberThroughListenAndTalkAddresses) {
    VirtualDrive drive;
    const uint8_t addresses[] = {0x20 + 9, 0x40 + 9};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x77, addresses, 2), 2);
    // The drive now answers to 0x29 and 0x49 only, so both calls to number 8 must fail.
    EXPECT_NE(cbm_listen(drive.handle(), device, 15), 0);
    EXPECT_NE(cbm_talk(drive.handle(), device, 15), 0);
    char status[40] = {};
    EXPECT_EQ(cbm_device_status(drive.handle(), 9, status, sizeof status), 0);
    // A reset brings the configured number back.
    cbm_reset(drive.handle());
    // The fixture's status() talks to device 8, so reading 73, the power-on message, shows both
    // that the old number answers again and that the reset took place.
    EXPECT_EQ(drive.status().substr(0, 2), "73");
}

TEST(VdriveMemoryMap, ConfiguredDeviceNumber) {
    VirtualDrive drive({{"device", "10"}});
    char status[40] = {};
    // This calls the library directly because the fixture's status() is fixed to device 8. The
    // return value is the status number, 73 for the first read after opening.
    EXPECT_EQ(cbm_device_status(drive.handle(), 10, status, sizeof status), 73);
    EXPECT_NE(cbm_listen(drive.handle(), 8, 15), 0);
}

TEST(VdriveMemoryMap, MemoryExecuteIsAccepted) {
    VirtualDrive drive;
    const uint8_t command[] = {'M', '-', 'E', 0x00, 0x05};
    // Takes the power-on message away first, so the 00 below belongs to the M-E command. Only
    // acceptance is checked, not any effect of running code at 0x0500.
    drive.status();
    ASSERT_EQ(cbm_exec_command(drive.handle(), device, command, sizeof command), 0);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

} // namespace

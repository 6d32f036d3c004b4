// Injected bus failures through the library: its retries of memory
// transfers recover, and a drive that fails for good is reported as such.
#include "vdrive_fixture.h"

using namespace vdrive_test;

namespace {

class VdriveRecovered : public ::testing::TestWithParam<const char *> {};

// The transfer is 600 bytes, more than one DOS memory command can carry, so upload and download
// each issue several commands. Failures that strike partway through would show as a short count or
// as a shifted or missing chunk in the comparison.
TEST_P(VdriveRecovered, TransfersStillCarryTheRightBytes) {
    VirtualDrive drive({{"faults", GetParam()}});
    ASSERT_TRUE(drive.opened());
    const Bytes data = pattern(600, 3);
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x0100, data.data(), data.size()), 600);
    Bytes back(600);
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x0100, back.data(), back.size()), 600);
    EXPECT_EQ(back, data);
}

INSTANTIATE_TEST_SUITE_P(Faults, VdriveRecovered,
                         ::testing::Values("listen:3", "write-short:2", "unlisten:1", "untalk:1", "talk:2",
                                           "read-short:1", "listen:3,write-short:2,unlisten:1,untalk:1,talk:2,read-short:1",
                                           "listen:1,talk:1,every:4", "read-short:1,write-short:1,every:4",
                                           "listen:1,write-short:1,read-short:1,every:5,random:42"));

// With this many failing listens the retries run out, and each entry point, identification
// included, has to return -1 rather than partial data.
TEST(VdriveFaults, PersistentFailureIsReported) {
    VirtualDrive drive({{"faults", "listen:100"}});
    const uint8_t byte = 1;
    EXPECT_EQ(cbm_upload(drive.handle(), device, 0x0300, &byte, 1), -1);
    uint8_t back = 0;
    EXPECT_EQ(cbm_download(drive.handle(), device, 0x0300, &back, 1), -1);
    cbm_device_type type;
    EXPECT_EQ(cbm_identify(drive.handle(), device, &type, nullptr), -1);
}

// One talk fails in each group of three, so calls 0 and 3 return 1 and the others 0. The untalk
// follows even a failed talk so that each round starts with the bus released.
TEST(VdriveFaults, EveryNthTalkFails) {
    VirtualDrive drive({{"faults", "talk:1,every:3"}});
    std::vector<int> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(cbm_talk(drive.handle(), device, 15));
        cbm_untalk(drive.handle());
    }
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 1, 0, 0}));
}

TEST(VdriveFaults, BadFaultTextRefusesTheDriver) {
    for (const char *text : {"listen", "listen:x", "jump:3", "every:"}) {
        VirtualDrive drive({{"faults", text}});
        EXPECT_FALSE(drive.opened()) << text;
        // The driver name doubles as the channel for the open error.
        EXPECT_NE(std::string(cbm_get_driver_name_ex("vdrive")).find("fault"), std::string::npos) << text;
    }
}

} // namespace

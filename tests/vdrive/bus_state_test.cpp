// The drive on the bus through the library: who answers, the command
// channel's exchange, EOI, reset and the bus lines.
#include "vdrive_fixture.h"

using namespace vdrive_test;

namespace {

TEST(VdriveBus, AbsentDeviceDoesNotAnswer) {
    VirtualDrive drive;
    ASSERT_TRUE(drive.opened());
    for (unsigned char other : {4, 9, 30}) {
        EXPECT_NE(cbm_listen(drive.handle(), other, 15), 0);
        EXPECT_NE(cbm_talk(drive.handle(), other, 15), 0);
        EXPECT_NE(cbm_open(drive.handle(), other, 2, "X", 1), 0);
    }
    char status[40];
    EXPECT_EQ(cbm_device_status(drive.handle(), 9, status, sizeof status), 99);
    EXPECT_STREQ(status, "99, DRIVER ERROR,00,00\r");
    EXPECT_EQ(cbm_listen(drive.handle(), device, 15), 0);
    cbm_unlisten(drive.handle());
}

TEST(VdriveBus, StatusTextEndsWithCarriageReturnAndEoi) {
    // Read whole, and in pieces across two TALKs, which go on where the
    // first stopped; EOI comes with the carriage return only.
    for (const std::size_t first : {std::size_t{64}, std::size_t{4}}) {
        VirtualDrive drive;
        drive.status();
        drive.command("X");
        std::string text;
        for (std::size_t ask = first; text.empty() || text.back() != '\r'; ask = 64) {
            ASSERT_EQ(cbm_talk(drive.handle(), device, 15), 0);
            char chunk[64];
            const int got = cbm_raw_read(drive.handle(), chunk, ask);
            ASSERT_GT(got, 0);
            text.append(chunk, static_cast<std::size_t>(got));
            EXPECT_EQ(cbm_get_eoi(drive.handle()) != 0, text.back() == '\r');
            cbm_untalk(drive.handle());
        }
        EXPECT_EQ(text, "31,SYNTAX ERROR,00,00\r");
        EXPECT_EQ(drive.status(), "00, OK,00,00");
    }
}

TEST(VdriveBus, ErrorStaysUntilRead) {
    VirtualDrive drive;
    drive.status();
    drive.command("X");
    const uint8_t read[] = {'M', '-', 'R', 0x00, 0x00, 0x01};
    // Other exchanges on the bus do not clear it; a new command does.
    cbm_listen(drive.handle(), device, 2);
    cbm_unlisten(drive.handle());
    EXPECT_EQ(drive.status(), "31,SYNTAX ERROR,00,00");
    drive.command("X");
    cbm_exec_command(drive.handle(), device, read, sizeof read);
    EXPECT_EQ(drive.talk_all(15).size(), 2u);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST(VdriveBus, TextCommandRunsAtCarriageReturn) {
    VirtualDrive drive;
    drive.status();
    ASSERT_EQ(cbm_listen(drive.handle(), device, 15), 0);
    cbm_raw_write(drive.handle(), "X\r", 2);
    // The command ran before UNLISTEN: reading status ends the listen.
    cbm_talk(drive.handle(), device, 15);
    char text[40] = {};
    cbm_raw_read(drive.handle(), text, sizeof text - 1);
    cbm_untalk(drive.handle());
    EXPECT_STREQ(text, "31,SYNTAX ERROR,00,00\r");
}

TEST(VdriveBus, MemoryWriteDataMayHoldCarriageReturns) {
    VirtualDrive drive;
    const uint8_t data[] = {0x0D, 0x0D, 0x41};
    ASSERT_EQ(cbm_upload(drive.handle(), device, 0x0500, data, sizeof data), 3);
    uint8_t back[3] = {};
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x0500, back, sizeof back), 3);
    EXPECT_EQ(Bytes(back, back + 3), Bytes(data, data + 3));
}

TEST(VdriveBus, OverlongCommandIsDroppedWhole) {
    VirtualDrive drive;
    drive.status();
    // A memory write that broke off, followed by the filler a client sends
    // to make the drive drop it.
    const uint8_t broken[] = {'M', '-', 'W', 0x00, 0x05, 0x20, 0xEE, 0xEE};
    const Bytes filler(41, 0);
    cbm_listen(drive.handle(), device, 15);
    cbm_raw_write(drive.handle(), broken, sizeof broken);
    cbm_raw_write(drive.handle(), filler.data(), filler.size());
    cbm_unlisten(drive.handle());
    EXPECT_EQ(drive.status(), "32,SYNTAX ERROR,00,00");
    uint8_t byte = 0xFF;
    ASSERT_EQ(cbm_download(drive.handle(), device, 0x0500, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
}

TEST(VdriveBus, ResetBringsPowerOnState) {
    VirtualDrive drive;
    drive.status();
    const uint8_t data[] = {1, 2, 3};
    cbm_upload(drive.handle(), device, 0x0400, data, sizeof data);
    EXPECT_EQ(cbm_reset(drive.handle()), 0);
    EXPECT_EQ(drive.status(), "73,CBM DOS V2.6 1541,00,00");
    uint8_t back[3] = {9, 9, 9};
    cbm_download(drive.handle(), device, 0x0400, back, sizeof back);
    EXPECT_EQ(Bytes(back, back + 3), Bytes(3, 0));
}

TEST(VdriveBus, ReadWithoutTalkerFails) {
    VirtualDrive drive;
    uint8_t byte = 0;
    EXPECT_LT(cbm_raw_read(drive.handle(), &byte, 1), 0);
    EXPECT_EQ(cbm_raw_write(drive.handle(), &byte, 1), 0);
}

TEST(VdriveBus, LinesKeepTheirStateAndNeverBlock) {
    VirtualDrive drive;
    const cbm_handle h = drive.handle();
    EXPECT_EQ(cbm_iec_poll(h), 0);
    cbm_iec_setrelease(h, 0x01 | 0x02, 0);
    EXPECT_EQ(cbm_iec_poll(h), 0x03);
    cbm_iec_release(h, 0x01);
    EXPECT_EQ(cbm_iec_poll(h), 0x02);
    cbm_iec_set(h, 0x04);
    EXPECT_EQ(cbm_iec_poll(h), 0x06);
    EXPECT_NE(cbm_iec_get(h, 0x04), 0);
    EXPECT_EQ(cbm_iec_get(h, 0x01), 0);
    // Waiting for a line nobody will change returns at once with its state.
    EXPECT_EQ(cbm_iec_wait(h, 0x01, 1), 0);
    EXPECT_EQ(cbm_iec_wait(h, 0x02, 0), 0x02);
    // Pulsing RESET resets the drive.
    drive.status();
    cbm_iec_set(h, 0x08);
    cbm_iec_release(h, 0x08);
    EXPECT_EQ(drive.status().substr(0, 2), "73");
}

TEST(VdriveBus, PortTextNamesTheImage) {
    TemporaryDirectory shared;
    const fs::path image = shared.path() / "port-text.d64";
    {
        VirtualDrive maker({{"image", image.string()}});
        maker.run("N:FROM CONFIG,CF");
    }
    {
        VirtualDrive drive({{"image", "elsewhere.d64"}}, image.c_str());
        EXPECT_EQ(parse_listing(drive.read_file("$")).header, "\"FROM CONFIG     \" CF 2A");
        EXPECT_NE(std::string(cbm_get_driver_name_ex(("vdrive:" + image.string()).c_str())).find(image.string()),
                  std::string::npos);
    }
    {
        // A port number is not a path.
        VirtualDrive drive({{"image", image.string()}}, "0");
        EXPECT_EQ(parse_listing(drive.read_file("$")).header, "\"FROM CONFIG     \" CF 2A");
    }
}

} // namespace

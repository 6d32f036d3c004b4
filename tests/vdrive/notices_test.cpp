// What the virtual drive tells through the library: why a bus call failed
// (vestrik_bus_error), the wait for an image that another process holds
// (WAITING notices, ended by the handler with nothing written), and the
// keys of [vdrive] it does not know (WARNING notices; a key that looks like
// readonly keeps the drive closed).
#include "vdrive_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vdrive_test;

namespace {

struct Heard {
    std::vector<std::pair<int, std::string>> notices;
    int give_up_after = -1; // WAITING notices answered 0 before a nonzero answer; -1: never
    std::chrono::steady_clock::time_point first_waiting{};
};

int hear(void *context, int kind, const char *text) {
    auto &heard = *static_cast<Heard *>(context);
    heard.notices.emplace_back(kind, text);
    if (kind != VESTRIK_NOTICE_WAITING)
        return 0;
    if (heard.first_waiting == std::chrono::steady_clock::time_point{})
        heard.first_waiting = std::chrono::steady_clock::now();
    return heard.give_up_after >= 0 && heard.give_up_after-- == 0 ? 1 : 0;
}

// The handler is the process's: set for one test, dropped after it.
class Notices : public ::testing::Test {
protected:
    void SetUp() override { vestrik_set_notice_handler(&hear, &heard); }
    void TearDown() override { vestrik_set_notice_handler(nullptr, nullptr); }
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto &[kind, text] : heard.notices)
            if (kind == VESTRIK_NOTICE_WARNING)
                texts.push_back(text);
        return texts;
    }
    Heard heard;
};

std::pair<int, std::string> reason_of(VirtualDrive &drive) {
    char text[256] = "unset";
    const int code = vestrik_bus_error(drive.handle(), text, sizeof text);
    return {code, text};
}

TEST(VdriveBusError, EachFailedCallSaysWhy) {
    struct Case {
        const char *what;
        const char *faults;
        int (*call)(cbm_handle handle);
        int code;
        const char *text;
    };
    const Case cases[] = {
        {"listen to another device", "", [](cbm_handle h) { return cbm_listen(h, 9, 15); }, VESTRIK_BUS_NO_DEVICE,
         "no drive answers at device 9: the virtual drive is device 8"},
        {"talk on another device", "", [](cbm_handle h) { return cbm_talk(h, 9, 15); }, VESTRIK_BUS_NO_DEVICE,
         "no drive answers at device 9"},
        {"open on another device", "", [](cbm_handle h) { return cbm_open(h, 10, 2, "#", 1); },
         VESTRIK_BUS_NO_DEVICE, "device 10"},
        {"listen fault", "listen:1", [](cbm_handle h) { return cbm_listen(h, 8, 15); }, VESTRIK_BUS_NO_ACKNOWLEDGE,
         "LISTEN not acknowledged"},
        {"talk fault", "talk:1", [](cbm_handle h) { return cbm_talk(h, 8, 15); }, VESTRIK_BUS_NO_ACKNOWLEDGE,
         "TALK not acknowledged"},
        {"unlisten fault", "unlisten:1",
         [](cbm_handle h) {
             cbm_listen(h, 8, 15);
             return cbm_unlisten(h);
         },
         VESTRIK_BUS_NO_ACKNOWLEDGE, "UNLISTEN not acknowledged"},
        {"short write", "write-short:1",
         [](cbm_handle h) {
             cbm_listen(h, 8, 15);
             const int written = cbm_raw_write(h, "UI+", 3);
             cbm_unlisten(h);
             return written == 3 ? 0 : 1;
         },
         VESTRIK_BUS_NO_ACKNOWLEDGE, "only half the bytes"},
        {"short read", "read-short:1",
         [](cbm_handle h) {
             char status[40];
             cbm_talk(h, 8, 15);
             const int got = cbm_raw_read(h, status, sizeof status);
             cbm_untalk(h);
             return got == 27 ? 0 : 1; // "73,CBM DOS V2.6 1541,00,00\r" whole
         },
         VESTRIK_BUS_TALKER_STOPPED, "the talker stopped"},
        {"read without talk", "",
         [](cbm_handle h) {
             char byte;
             return cbm_raw_read(h, &byte, 1) < 0 ? 1 : 0;
         },
         VESTRIK_BUS_NO_ACKNOWLEDGE, "not talking"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VirtualDrive drive({{"faults", c.faults}});
        ASSERT_TRUE(drive.opened());
        EXPECT_EQ(reason_of(drive).first, VESTRIK_BUS_OK);
        EXPECT_NE(c.call(drive.handle()), 0);
        const auto [code, text] = reason_of(drive);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // Read once, the reason is gone; a call that works adds none.
        EXPECT_EQ(reason_of(drive).first, VESTRIK_BUS_OK);
        drive.status();
        EXPECT_EQ(reason_of(drive).first, VESTRIK_BUS_OK);
    }
}

TEST_F(Notices, AnImageTheHostRefusesNamesTheHostsError) {
    VirtualDrive drive({{"image", "disk.d64"}});
    ASSERT_EQ(drive.run("N:FULL,FU"), "00, OK,00,00");
    (void)reason_of(drive);
    const std::string status = under_file_size_limit(4096, [&] { return drive.write_file("LOST", pattern(10, 1)); });
    EXPECT_EQ(status, "25,WRITE ERROR,00,00");
    const auto [code, text] = reason_of(drive);
    EXPECT_EQ(code, VESTRIK_BUS_ADAPTER);
    const std::string expected = "cannot write image " + drive.file("disk.d64").string() + ": File too large";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(warnings(), std::vector<std::string>{expected});
}

// Another process holds the image (a lock of the test's own): the drive
// waits, says after about a second who holds it, again about every 100 ms,
// and ends the wait at once when the handler answers nonzero, with nothing
// written and the reason INTERRUPTED. Without the lock it works on.
TEST_F(Notices, TheWaitForAHeldImageEndsWhenTheHandlerSays) {
    VirtualDrive drive({{"image", "disk.d64"}});
    ASSERT_EQ(drive.run("N:HELD,HE"), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("KEEP", pattern(100, 1)), "00, OK,00,00");
    const Bytes before = read_host_file(drive.file("disk.d64"));
    (void)reason_of(drive);
    const int holder = ::open(drive.file("disk.d64").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    heard.give_up_after = 2;
    const auto start = std::chrono::steady_clock::now();
    drive.command("S:KEEP"); // its UNLISTEN fails; the library's command call passes that over
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(holder);

    ASSERT_EQ(heard.notices.size(), 3u);
    const std::string expected = "waiting for another program (pid " + std::to_string(::getpid());
    for (const auto &[kind, text] : heard.notices) {
        EXPECT_EQ(kind, VESTRIK_NOTICE_WAITING);
        EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
        EXPECT_NE(text.find("using " + drive.file("disk.d64").string()), std::string::npos) << text;
    }
    EXPECT_GE(heard.first_waiting - start, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(1900)) << "the wait went on after the handler said to stop";
    const auto [code, text] = reason_of(drive);
    EXPECT_EQ(code, VESTRIK_BUS_INTERRUPTED);
    EXPECT_NE(text.find("stopped waiting for another program"), std::string::npos) << text;
    EXPECT_EQ(drive.status(), "74,DRIVE NOT READY,00,00");
    EXPECT_EQ(read_host_file(drive.file("disk.d64")), before);
    // The lock let go, the drive reads the disk again and works on.
    EXPECT_EQ(drive.read_file("KEEP"), pattern(100, 1));
    EXPECT_EQ(drive.run("S:KEEP"), "01, FILES SCRATCHED,01,00");
}

// A driver open that waits for the image and is told to stop fails: the
// client asked to stop, so nothing goes on against a disk it never got.
TEST_F(Notices, AnOpenWhoseWaitTheHandlerEndsFails) {
    VirtualDrive drive({{"image", "disk.d64"}});
    ASSERT_EQ(drive.run("N:HELD,HE"), "00, OK,00,00");
    const int holder = ::open(drive.file("disk.d64").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    heard.give_up_after = 0;
    {
        VirtualDrive second{VirtualDrive::Reuse{}};
        EXPECT_FALSE(second.opened());
    }
    ::close(holder);
    EXPECT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
}

TEST_F(Notices, UnknownKeysAreNamedWithTheirFileAndLine) {
    VirtualDrive drive({{"image", "disk.d64"}, {"imgae", "other.d64"}, {"colour", "blue"}});
    ASSERT_TRUE(drive.opened());
    const std::string file = drive.file("etc/vestrik.conf").string();
    // [plugins], default=, an empty line, [vdrive], location=, image= come first.
    const std::vector<std::string> expected{file + ":7: unknown key 'imgae' in [vdrive]; did you mean 'image'?",
                                            file + ":8: unknown key 'colour' in [vdrive]"};
    EXPECT_EQ(warnings(), expected);
    heard.notices.clear();
    const std::string name = cbm_get_driver_name_ex("vdrive");
    EXPECT_EQ(warnings(), expected) << "the driver name gives them too";
    EXPECT_EQ(name.rfind("vdrive: virtual 1541-II as device 8", 0), 0u) << name;
}

TEST_F(Notices, AKeyThatLooksLikeReadonlyKeepsTheDriveClosed) {
    for (const char *key : {"read-only", "read_only", "ReadOnly", "readonyl"}) {
        SCOPED_TRACE(key);
        VirtualDrive drive({{"image", "disk.d64"}, {key, "yes"}});
        EXPECT_FALSE(drive.opened());
        const std::string name = cbm_get_driver_name_ex("vdrive");
        EXPECT_NE(name.find("unknown key '" + std::string(key) + "' in [vdrive]; did you mean 'readonly'?"),
                  std::string::npos)
            << name;
        EXPECT_FALSE(fs::exists(drive.file("disk.d64")));
    }
}

} // namespace

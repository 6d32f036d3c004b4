// The plugin's notices. Keys of [iec] it does not know: each named in a
// warning with the file, its line and the nearest key it knows (a device's
// number kept), at the driver's open and when its name is asked for; one
// that looks like the key that keeps a disk from being written refuses the
// open. A simulated drive's image another program holds: a wait said after
// a second and ended at once when the user asks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

using vestrik::test::TemporaryHome;

std::vector<std::string> warnings;
std::vector<std::string> waits;

int collect(void *, int kind, const char *text) {
    if (kind == VESTRIK_NOTICE_WARNING)
        warnings.emplace_back(text ? text : "");
    if (kind == VESTRIK_NOTICE_WAITING) {
        waits.emplace_back(text ? text : "");
        return 1; // give the wait up
    }
    return 0;
}

class IecUnknownKeys : public ::testing::Test {
protected:
    void SetUp() override { vestrik_set_notice_handler(&collect, nullptr); }
    void TearDown() override { vestrik_set_notice_handler(nullptr, nullptr); }
    // The configuration with these lines in [iec] after the usual ones.
    void configure(const std::string &extra) {
        const std::string dir = home_.configuration_path().parent_path().parent_path().string();
        home_.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" +
                                  vestrik::test::plugin_path("libvestrik-iec") + "\nlines=sim\ndevices=8,9\nimage=" +
                                  dir + "/disk.d64\nimage9=" + dir + "/nine.d64\njiffydos-rom9=no\n" + extra);
        warnings.clear();
    }
    std::string path() const { return home_.configuration_path().string(); }
    TemporaryHome home_;
};

TEST_F(IecUnknownKeys, EachNamedWithItsLineAndTheNearestKey) {
    configure("imgae=other.d64\nmodle9=1541\njiffydoss=off\nfrobnicate=1\nhost_stalls=every:5\n");
    cbm_handle handle{};
    ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0) << "warnings only: the bus opens";
    cbm_driver_close(handle);
    const std::vector<std::string> expected = {
        path() + ":11: unknown key 'imgae' in [iec]; did you mean 'image'?",
        path() + ":12: unknown key 'modle9' in [iec]; did you mean 'model9'?",
        path() + ":13: unknown key 'jiffydoss' in [iec]; did you mean 'jiffydos'?",
        path() + ":14: unknown key 'frobnicate' in [iec]",
        path() + ":15: unknown key 'host_stalls' in [iec]; did you mean 'host-stalls'?",
    };
    EXPECT_EQ(warnings, expected);
    // The driver's name tells them too (`vestrik driver`).
    warnings.clear();
    cbm_get_driver_name_ex("iec");
    EXPECT_EQ(warnings, expected);
}

// Near readonly, or far from every key but named for a protection: the
// open is refused, and the driver's name says why once (no warning beside
// it repeats the text).
TEST_F(IecUnknownKeys, OneLikeReadonlyRefusesTheOpen) {
    const struct {
        const char *line;
        const char *says;
    } cases[] = {
        {"read-only=yes\n", "did you mean 'readonly'"},
        {"readonyl9=yes\n", "did you mean 'readonly9'"},
        {"Read_Only=yes\n", "did you mean 'readonly'"},
        {"write-protect8=yes\n", "it reads as a protection, which is 'readonly' here"},
        {"WP=yes\n", "it reads as a protection, which is 'readonly' here"},
    };
    for (const auto &c : cases) {
        configure("imgae=other.d64\n" + std::string(c.line));
        cbm_handle handle{};
        EXPECT_NE(cbm_driver_open_ex(&handle, "iec"), 0) << c.line;
        warnings.clear();
        const char *name = cbm_get_driver_name_ex("iec");
        const std::string text = name ? name : "";
        EXPECT_NE(text.find(c.says), std::string::npos) << c.line << text;
        EXPECT_NE(text.find("not opened"), std::string::npos) << c.line << text;
        // The other unknown key still warns; the refusing one is said once.
        ASSERT_EQ(warnings.size(), 1u) << c.line;
        EXPECT_NE(warnings.front().find("'imgae'"), std::string::npos) << warnings.front();
    }
}

TEST_F(IecUnknownKeys, KnownKeysAndDeviceNumbersPassQuietly) {
    configure("readonly9=no\nfaults9=jitter:1\nhost-stalls=every:0\njiffydos=auto\ntrace=\nkind9=vdrive\nmodel=1541-II\n");
    cbm_handle handle{};
    ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0);
    cbm_driver_close(handle);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(IecUnknownKeys, AWaitForAnotherProgramsLockIsToldAndEndedWhenAsked) {
    configure("");
    const std::string image = home_.configuration_path().parent_path().parent_path().string() + "/disk.d64";
    cbm_handle handle{};
    ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0);
    ASSERT_EQ(cbm_exec_command(handle, 8, "N:LOCKED,LK", 0), 0);
    // Another program holds the image, as another vestrik would.
    const int other = ::open(image.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    waits.clear();
    cbm_exec_command(handle, 8, "N:NOT NOW,NN", 0);
    char text[256] = "";
    const int code = vestrik_bus_error(handle, text, sizeof text);
    ::close(other);
    cbm_driver_close(handle);
    ASSERT_FALSE(waits.empty());
    EXPECT_NE(waits.front().find("disk.d64"), std::string::npos) << waits.front();
    EXPECT_EQ(code, VESTRIK_BUS_INTERRUPTED) << text;
    EXPECT_NE(std::string(text).find("stopped waiting"), std::string::npos) << text;
}

} // namespace

// Why a driver could not be bound, kept by the library for the caller to
// fetch: every way the configuration, the plugin's section or its library
// can fail, named with its file; and the inputs that must neither hang nor
// read without end (a FIFO, /dev/zero) nor load the wrong file (a relative
// location run from another directory).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;

struct Why {
    int code;
    std::string text;
};

Why driver_error() {
    char text[512];
    const int code = vestrik_driver_error(text, sizeof text);
    return {code, text};
}

class DriverErrorTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (cbm_get_plugin_function_address("recorder_control") != nullptr) {
            cbm_driver_close(handle_);
        }
    }
    fs::path etc() const { return home_.configuration_path().parent_path(); }

    TemporaryHome home_;
    Recorder full_{"recorder_full"};
    cbm_handle handle_ = nullptr;
};

TEST_F(DriverErrorTest, EveryFailureIsNamedWithItsFile) {
    const std::string conf = home_.configuration_path().string();
    const struct {
        const char *what;
        std::string configuration; // "" removes the file
        const char *adapter;
        int code;
        std::string named; // a piece of the text
    } cases[] = {
        {"no configuration", "", nullptr, VESTRIK_DRIVER_NO_CONFIGURATION, conf + ": No such file"},
        {"no default plugin", "[plugins]\n", nullptr, VESTRIK_DRIVER_NO_PLUGIN, "no default="},
        {"no section for it", "[plugins]\ndefault=gone\n", nullptr, VESTRIK_DRIVER_NO_LOCATION,
         "no section [gone]"},
        {"no location", "[plugins]\ndefault=bare\n[bare]\nActive=1\n", nullptr, VESTRIK_DRIVER_NO_LOCATION,
         "no location= in [bare]"},
        {"switched off", "[plugins]\ndefault=off\n\n[off]\nlocation=/x.so\nActive=0\n", nullptr,
         VESTRIK_DRIVER_INACTIVE, "Active= on line 6"},
        {"a library that is not there", "[broken]\nlocation=/nonexistent/plugin.so\n", "broken",
         VESTRIK_DRIVER_NOT_LOADED, "/nonexistent/plugin.so: "},
        {"a directory as library", "[dir]\nlocation=/tmp\n", "dir", VESTRIK_DRIVER_NOT_LOADED,
         "/tmp is no regular file"},
        {"a NUL byte in the file", std::string("[plugins]\ndefault=x\0\n", 21), nullptr,
         VESTRIK_DRIVER_NO_CONFIGURATION, "read only part"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configuration.empty()) {
            home_.remove_configuration();
        } else {
            home_.write_configuration(c.configuration);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(cbm_driver_open_ex(&handle_, c.adapter), 1);
        testing::internal::GetCapturedStderr();
        const Why why = driver_error();
        EXPECT_EQ(why.code, c.code) << why.text;
        EXPECT_NE(why.text.find(c.named), std::string::npos) << why.text;
        // The driver name call keeps the same reason.
        EXPECT_STREQ(cbm_get_driver_name_ex(c.adapter), "NO PLUGIN DRIVER!");
        EXPECT_EQ(driver_error().code, c.code);
    }
}

TEST_F(DriverErrorTest, ARefusalIsNamedAndASuccessClearsTheReason) {
    home_.write_configuration("[plugins]\ndefault=full\n" + plugin_section("full", full_.path()));
    full_->queue_result("init", 3);
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 3);
    EXPECT_EQ(driver_error().code, VESTRIK_DRIVER_REFUSED);
    EXPECT_NE(driver_error().text.find("its init gave 3"), std::string::npos) << driver_error().text;
    full_->queue_result("driver_open", 9);
    EXPECT_EQ(cbm_driver_open(&handle_, 4), 9);
    EXPECT_EQ(driver_error().code, VESTRIK_DRIVER_REFUSED);
    EXPECT_NE(driver_error().text.find("port 4 (its driver open gave 9)"), std::string::npos) << driver_error().text;
    ASSERT_EQ(cbm_driver_open(&handle_, 4), 0);
    EXPECT_EQ(driver_error().code, VESTRIK_DRIVER_OK);
    EXPECT_EQ(driver_error().text, "");
    EXPECT_EQ(vestrik_driver_error(nullptr, 0), VESTRIK_DRIVER_OK);
}

// None of these may make the open wait or read without end: each is turned
// away at once.
TEST_F(DriverErrorTest, AFifoOrADeviceIsNeitherWaitedForNorRead) {
    const fs::path fifo = etc() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char *what;
        std::function<void()> make;
        int code;
    } cases[] = {
        {"a FIFO as the configuration",
         [&] {
             home_.remove_configuration();
             fs::create_symlink(fifo, home_.configuration_path());
         },
         VESTRIK_DRIVER_NO_CONFIGURATION},
        {"/dev/zero as the configuration",
         [&] {
             home_.remove_configuration();
             fs::create_symlink("/dev/zero", home_.configuration_path());
         },
         VESTRIK_DRIVER_NO_CONFIGURATION},
        {"a FIFO as the library",
         [&] {
             home_.remove_configuration();
             home_.write_configuration("[plugins]\ndefault=f\n[f]\nlocation=" + fifo.string() + "\n");
         },
         VESTRIK_DRIVER_NOT_LOADED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(cbm_driver_open(&handle_, 0), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(driver_error().code, c.code) << driver_error().text;
    }
}

// A relative location is the configuration's, wherever the program runs: a
// library of the same name in the current directory is never loaded.
TEST_F(DriverErrorTest, ARelativeLocationIsTakenFromTheConfigurationsDirectory) {
    fs::create_directories(etc() / "plugins");
    fs::copy_file(full_.path(), etc() / "plugins" / "rec.so");
    home_.write_configuration("[plugins]\ndefault=rec\n[rec]\nlocation=plugins/rec.so\n");
    const fs::path elsewhere = etc().parent_path() / "elsewhere";
    fs::create_directories(elsewhere / "plugins");
    Recorder mandatory{"recorder_mandatory"};
    fs::copy_file(mandatory.path(), elsewhere / "plugins" / "rec.so");
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere);
    const int opened = cbm_driver_open(&handle_, 0);
    fs::current_path(previous);
    ASSERT_EQ(opened, 0) << driver_error().text;
    // The copy of recorder_full (with its optional entry points), not the
    // mandatory one in the current directory.
    EXPECT_NE(cbm_get_plugin_function_address("vestrik_plugin_init"), nullptr);
    cbm_driver_close(handle_);
}

} // namespace

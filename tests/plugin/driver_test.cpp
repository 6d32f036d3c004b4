// The driver lifecycle through real recorder plugins: which plugin is bound,
// what its driver-open receives, and when it is released.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;
using Calls = std::vector<std::string>;

// A home naming recorder_full "full" (the default) and recorder_mandatory
// "mandatory"; each test may rewrite the configuration.
class DriverTest : public ::testing::Test {
protected:
    // Rewrites the file before each test body. Nothing is bound at this point, because the first
    // open or name call does the binding and records init().
    void SetUp() override { write_configuration("full"); }

    // Both recorders export recorder_control, so a non-null address serves as the probe for a
    // bound plugin. The close happens here because the fixture's members are destroyed only after
    // TearDown.
    void TearDown() override {
        // Leave no plugin bound for the next test.
        if (cbm_get_plugin_function_address("recorder_control") != nullptr) {
            cbm_driver_close(handle_);
        }
    }

    // An empty default_plugin leaves out the default line altogether, while the "full" and
    // "mandatory" sections are written in any case. The default line has to follow [plugins]
    // directly to belong to that section, and extra goes last, so it must bring its own section
    // header.
    void write_configuration(const std::string &default_plugin, const std::string &extra = "") {
        std::string text = "[plugins]\n";
        if (!default_plugin.empty()) {
            text += "default=" + default_plugin + "\n";
        }
        text +=
            plugin_section("full", full_.path()) + plugin_section("mandatory", mandatory_.path());
        home_.write_configuration(text + extra);
    }

    // Declared first and therefore destroyed last, so the home outlives both recorders.
    TemporaryHome home_;
    Recorder full_{"recorder_full"};
    Recorder mandatory_{"recorder_mandatory"};
    cbm_handle handle_ = nullptr;
};

TEST_F(DriverTest, OpenBindsTheDefaultPluginAndStoresItsHandle) {
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    EXPECT_EQ(handle_, full_->handle());
    // take_calls also empties the record, so the list checked after the close holds only what the
    // close caused.
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "driver_open(\"0\")"}));
    EXPECT_NE(cbm_get_plugin_function_address("vestrik_plugin_listen"), nullptr);

    cbm_driver_close(handle_);
    EXPECT_EQ(full_.take_calls(), (Calls{"driver_close()", "uninit()"}));
    EXPECT_EQ(cbm_get_plugin_function_address("vestrik_plugin_listen"), nullptr);
    // The other configured plugin must stay untouched; being listed in the file is no reason to
    // call it.
    EXPECT_TRUE(mandatory_.calls().empty());
}

// Ports 0 to 9 become their digit and anything larger becomes "0": 12 gives "0", not "12" or "2",
// and -1 wraps to the largest unsigned value and also gives "0".
TEST_F(DriverTest, NumericPortBecomesOneDigitPortText) {
    const struct {
        unsigned int port;
        const char *expected;
    } cases[] = {{0, "driver_open(\"0\")"},  {3, "driver_open(\"3\")"},
                 {9, "driver_open(\"9\")"},  {10, "driver_open(\"0\")"},
                 {12, "driver_open(\"0\")"}, {static_cast<unsigned int>(-1), "driver_open(\"0\")"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(cbm_driver_open(&handle_, c.port), 0);
        EXPECT_EQ(full_.take_calls(), (Calls{"init()", c.expected}));
        cbm_driver_close(handle_);
        // Drops the driver_close() and uninit() of this round, so the next round's list starts at
        // init() again.
        full_->clear_calls();
    }
}

// The text is split at its first colon: name before, port after. An empty name picks the default
// plugin and an empty port arrives as NULL, not "0". In ":usb/1:x" the name is empty and the port
// is "usb/1:x", later colon included.
TEST_F(DriverTest, AdapterTextChoosesPluginAndPort) {
    const struct {
        const char *adapter;
        bool mandatory;
        const char *expected;
    } cases[] = {
        {"mandatory:2", true, "driver_open(\"2\")"},     {"mandatory", true, "driver_open(NULL)"},
        {"mandatory:", true, "driver_open(NULL)"},       {":", false, "driver_open(NULL)"},
        {":usb/1:x", false, "driver_open(\"usb/1:x\")"}, {"", false, "driver_open(NULL)"},
        {nullptr, false, "driver_open(NULL)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.adapter != nullptr ? c.adapter : "(none)");
        ASSERT_EQ(cbm_driver_open_ex(&handle_, c.adapter), 0);
        cbm_driver_close(handle_);
        // The mandatory recorder logs neither init() nor uninit(), so its expected list has just
        // the two driver calls.
        const Calls expected = c.mandatory
                                   ? Calls{c.expected, "driver_close()"}
                                   : Calls{"init()", c.expected, "driver_close()", "uninit()"};
        EXPECT_EQ((c.mandatory ? mandatory_ : full_).take_calls(), expected);
        // Taking the calls also clears them, so a stray call is reported in the round that made
        // it.
        EXPECT_TRUE((c.mandatory ? full_ : mandatory_).take_calls().empty());
    }
}

// Several cases leave "full" configured and loadable. The empty call list shows that a bad choice
// is not replaced by it: "bare:0" fails although the default plugin would work.
TEST_F(DriverTest, ConfigurationThatRulesThePluginOutFailsWithOneWithoutCallingIt) {
    const struct {
        const char *what;
        std::string default_plugin;
        std::string extra;
        const char *adapter;
    } cases[] = {
        {"no default plugin", "", "", nullptr},
        {"default names a missing section", "absent", "", nullptr},
        {"named plugin without location", "full", "[bare]\nActive=1\n", "bare:0"},
        {"library cannot be loaded", "broken", "[broken]\nlocation=/nonexistent/plugin.so\n",
         nullptr},
        {"Active=0", "off", plugin_section("off", "/unused.so", "0"), nullptr},
        {"empty Active", "off", plugin_section("off", "/unused.so", ""), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_configuration(c.default_plugin, c.extra);
        // The case with the unloadable library prints the loader's message. It is captured and
        // dropped here to keep the test output quiet; another test checks its text.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cbm_driver_open_ex(&handle_, c.adapter), 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cbm_get_plugin_function_address("vestrik_plugin_listen"), nullptr);
        EXPECT_TRUE(full_.take_calls().empty());
    }
}

// An empty location would make the loader open the program itself: it
// counts as no location, and nothing is loaded or bound.
TEST_F(DriverTest, EmptyLocationIsNoLocation) {
    write_configuration("empty", "[empty]\nlocation=\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbm_driver_open_ex(&handle_, nullptr), 1);
    // A failed load prints a line, so silence here shows that the loader was not asked at all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // "main" is the symbol to ask for because it belongs to the program and not to a plugin.
    EXPECT_EQ(cbm_get_plugin_function_address("main"), nullptr);
    EXPECT_STREQ(cbm_get_driver_name_ex("empty"), "NO PLUGIN DRIVER!");
}

// A missing file gives the same answers as a file without a usable plugin: 1 from the open and the
// fixed text from the name call.
TEST_F(DriverTest, MissingConfigurationFileFailsWithOne) {
    home_.remove_configuration();
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 1);
    EXPECT_STREQ(cbm_get_driver_name(0), "NO PLUGIN DRIVER!");
}

// The counterpart of the "0" and empty values that switch a plugin off. Text that is no number,
// trailing letters, a negative number and a value too large for 64 bits all leave the plugin
// usable.
TEST_F(DriverTest, ActiveValuesThatCountAsActive) {
    for (const char *active : {"1", "2", "yes", "1x", "-1", "99999999999999999999"}) {
        SCOPED_TRACE(active);
        write_configuration("on", plugin_section("on", full_.path(), active));
        ASSERT_EQ(cbm_driver_open(&handle_, 1), 0);
        cbm_driver_close(handle_);
    }
}

TEST_F(DriverTest, UnloadableLibraryReportsTheLoaderTextOnStandardError) {
    write_configuration("broken", "[broken]\nlocation=/nonexistent/plugin.so\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("/nonexistent/plugin.so"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // find gives the first newline; when that is also the last character, there is no second line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "exactly one line";
}

// The plugin's own init result, 7, is returned unchanged. uninit() still runs after a refused
// init, driver_open does not, and nothing stays bound.
TEST_F(DriverTest, RefusingInitIsTheResultAndReleasesThePlugin) {
    Recorder refusing{"recorder_refusing"};
    write_configuration("refusing", plugin_section("refusing", refusing.path()));
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 7);
    EXPECT_EQ(refusing.take_calls(), (Calls{"init()", "uninit()"}));
    EXPECT_EQ(cbm_get_plugin_function_address("recorder_control"), nullptr);

    // Scripted refusal of an otherwise willing plugin, then a clean retry.
    full_->queue_result("init", 4);
    // The queued 4 is used up by this open, so the next one gets the plugin's normal result and
    // binds it afresh with a second init().
    EXPECT_EQ(cbm_driver_open_ex(&handle_, "full:1"), 4);
    EXPECT_EQ(cbm_driver_open_ex(&handle_, "full:1"), 0);
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "uninit()", "init()", "driver_open(\"1\")"}));
}

TEST_F(DriverTest, PluginLackingARequiredEntryPointIsRefusedAndNamed) {
    Recorder incomplete{"recorder_incomplete"};
    write_configuration("incomplete", plugin_section("incomplete", incomplete.path()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 1);
    // Named where the caller can fetch it; the library prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    char why[512];
    // The code tells the kind of failure, and the text must name both the missing symbol and the
    // library file, so a user with several plugins can find the faulty one.
    EXPECT_EQ(vestrik_driver_error(why, sizeof why), VESTRIK_DRIVER_MISSING_ENTRY_POINT);
    EXPECT_NE(std::string(why).find("vestrik_plugin_iec_wait"), std::string::npos) << why;
    EXPECT_NE(std::string(why).find(incomplete.path()), std::string::npos) << why;
    // Never started, but released like any plugin.
    EXPECT_EQ(incomplete.take_calls(), (Calls{"uninit()"}));
    EXPECT_EQ(cbm_get_plugin_function_address("recorder_control"), nullptr);
    // With nothing bound, a bus call answers -1 instead of reaching into a plugin.
    EXPECT_EQ(cbm_listen(handle_, 8, 15), -1);
    EXPECT_STREQ(cbm_get_driver_name(0), "NO PLUGIN DRIVER!");
}

// The name call already binds "full", which is why init() comes first. The later "mandatory:0"
// then contributes only its port, "0"; its plugin name has no effect until a close.
TEST_F(DriverTest, BoundPluginIsKeptWhateverLaterCallsName) {
    EXPECT_STREQ(cbm_get_driver_name_ex("full"), "recorder");
    ASSERT_EQ(cbm_driver_open_ex(&handle_, "mandatory:0"), 0);
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "get_driver_name(NULL)", "driver_open(\"0\")"}));
    EXPECT_TRUE(mandatory_.calls().empty());
}

// Unlike a refused init, a failed driver_open does not release the plugin. The second open
// therefore records driver_open without another init().
TEST_F(DriverTest, FailingDriverOpenIsHandedOnAndLeavesThePluginBound) {
    full_->queue_result("driver_open", 5);
    EXPECT_EQ(cbm_driver_open(&handle_, 2), 5);
    EXPECT_NE(cbm_get_plugin_function_address("recorder_control"), nullptr);
    ASSERT_EQ(cbm_driver_open(&handle_, 2), 0);
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "driver_open(\"2\")", "driver_open(\"2\")"}));
}

// Asking for a name binds the plugin without opening the driver. The port is handed on as in an
// open: 4 becomes "4", and ":x" becomes "x" for the default plugin.
TEST_F(DriverTest, DriverNameIsALibraryCopyValidUntilTheNextNameCall) {
    full_->set_driver_name("first adapter");
    const char *first = cbm_get_driver_name(4);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "first adapter");
    full_->set_driver_name("second adapter");
    EXPECT_STREQ(cbm_get_driver_name_ex(":x"), "second adapter");
    EXPECT_EQ(full_.take_calls(),
              (Calls{"init()", "get_driver_name(\"4\")", "get_driver_name(\"x\")"}));
    // The plugin's NULL name reads as the empty text.
    full_->set_driver_name(nullptr);
    EXPECT_STREQ(cbm_get_driver_name(0), "");
}

TEST_F(DriverTest, DriverNameWithoutAPluginIsTheNoPluginText) {
    write_configuration("");
    EXPECT_STREQ(cbm_get_driver_name(0), "NO PLUGIN DRIVER!");
    EXPECT_STREQ(cbm_get_driver_name_ex("absent:1"), "NO PLUGIN DRIVER!");
}

// An unknown symbol and a null name both give null even while a plugin is bound, so null alone
// does not prove that none is.
TEST_F(DriverTest, PluginFunctionAddressOnlyWhileBound) {
    EXPECT_EQ(cbm_get_plugin_function_address("recorder_control"), nullptr);
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    EXPECT_NE(cbm_get_plugin_function_address("recorder_control"), nullptr);
    EXPECT_EQ(cbm_get_plugin_function_address("no_such_symbol"), nullptr);
    EXPECT_EQ(cbm_get_plugin_function_address(nullptr), nullptr);
}

// Covers a close before any open and a second close after one. The single driver_close() and
// uninit() pair shows that neither reached the plugin.
TEST_F(DriverTest, CloseWithoutABoundPluginDoesNothing) {
    cbm_driver_close(handle_);
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    cbm_driver_close(handle_);
    cbm_driver_close(handle_);
    EXPECT_EQ(full_.take_calls(),
              (Calls{"init()", "driver_open(\"0\")", "driver_close()", "uninit()"}));
}

// The binding lasts only until the close, so a default changed in between takes effect at the next
// open, in the stored handle too.
TEST_F(DriverTest, PluginIsReadFromTheConfigurationAgainAfterClose) {
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    cbm_driver_close(handle_);
    write_configuration("mandatory");
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    EXPECT_EQ(handle_, mandatory_->handle());
    EXPECT_EQ(mandatory_.take_calls(), (Calls{"driver_open(\"0\")"}));
}

} // namespace

namespace {

// A hook that makes the plugin close the driver from inside the named entry
// point, as a plugin tearing itself down on its own might.
void close_from(void *context, const recorder_call *call, int *) {
    // The context is the name of the entry point to act in, passed as plain text; calls to other
    // entry points go through untouched.
    if (std::string(call->entry) == static_cast<const char *>(context)) {
        cbm_driver_close(nullptr);
    }
}

TEST_F(DriverTest, PluginClosingTheDriverFromItsOwnCallsIsReleasedOnce) {
    // The close made inside uninit() must find the plugin no longer bound; otherwise it would
    // release it again and recurse.
    full_->set_hook(close_from, const_cast<char *>("uninit"));
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    cbm_driver_close(handle_);
    EXPECT_EQ(full_.take_calls(),
              (Calls{"init()", "driver_open(\"0\")", "driver_close()", "uninit()"}));

    // Released during init: the open fails instead of calling an empty slot.
    full_->set_hook(close_from, const_cast<char *>("init"));
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 1);
    // Removed before the checks so that later calls no longer trigger a close.
    full_->set_hook(nullptr, nullptr);
    // The nested close runs while init is still in progress, so its calls follow init() and no
    // driver_open comes after them.
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "?driver_close()", "uninit()"}));
    EXPECT_EQ(cbm_get_plugin_function_address("recorder_control"), nullptr);
}

} // namespace

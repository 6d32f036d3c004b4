// The loader functions as a client sees them.
#include <gtest/gtest.h>

#include <string>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

// Takes a plugin library through load, symbol lookup and unload, then gives the same functions
// null paths, null handles, a null name and a missing file to pin down their failure results.
// Successful loads are paired with unloads, and stderr is captured around a load where what it
// prints matters.
TEST(PluginLoader, LoadsLooksUpAndUnloads) {
    const std::string path = vestrik::test::plugin_path("recorder_mandatory");
    void *library = plugin_load(path.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_NE(plugin_get_address(library, "vestrik_plugin_listen"), nullptr);
    EXPECT_EQ(plugin_get_address(library, "vestrik_plugin_init"), nullptr);
    EXPECT_EQ(plugin_get_address(library, nullptr), nullptr);
    EXPECT_EQ(plugin_unload(library), 0);
}

TEST(PluginLoader, NoPathGivesNoneSilently) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin_load(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PluginLoader, FailedLoadWritesTheLoaderTextAndANewline) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin_load("/nonexistent/library.so"), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(printed.rfind("/nonexistent/library.so", 0), 0U) << printed;
    // The first newline must also be the last character: one line of text, ended once.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
}

TEST(PluginLoader, EarlierFailedLookupIsNotReportedByALaterLoad) {
    const std::string path = vestrik::test::plugin_path("recorder_mandatory");
    void *library = plugin_load(path.c_str());
    ASSERT_NE(library, nullptr);
    // Leaves a failed lookup behind, so the next load has an old error it must not print.
    ASSERT_EQ(plugin_get_address(library, "no_such_symbol"), nullptr);
    testing::internal::CaptureStderr();
    void *again = plugin_load(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plugin_unload(again), 0);
    EXPECT_EQ(plugin_unload(library), 0);
}

TEST(PluginLoader, NoLibraryIsRefusedRatherThanSearchedGlobally) {
    EXPECT_EQ(plugin_get_address(nullptr, "cbm_listen"), nullptr);
    EXPECT_NE(plugin_unload(nullptr), 0);
}

} // namespace

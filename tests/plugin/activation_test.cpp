// Which "Active" values allow a plugin to be used.
#include <gtest/gtest.h>

#include <memory>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

// Lets unique_ptr close the configuration on each way out of a test; unique_ptr does not call it
// for a null handle.
struct Closer {
    void operator()(configuration_handle handle) const { vestrik_configuration_close(handle); }
};
using Configuration = std::unique_ptr<vestrik_configuration, Closer>;

// A missing key or section counts as active, an empty value does not. The number itself is handed
// back, so 2 stays 2 and a value too large for int ends at INT_MAX, while -1 and texts that are
// not a plain number give 1. That makes 0x active although it begins with a zero.
TEST(PluginIsActive, ReadsTheActiveValueOfThePluginSection) {
    const struct {
        const char *section;
        int expected;
    } cases[] = {
        {"missing_key", 1}, {"zero", 0},      {"empty", 0},        {"one", 1},
        {"two", 2},         {"word", 1},      {"trailing", 1},     {"negative", 1},
        {"huge", INT_MAX},  {"no_section", 1}, {nullptr, 1},
    };
    vestrik::test::TemporaryHome home;
    home.write_configuration("[missing_key]\nlocation=x\n"
                             "[zero]\nActive=0\n[empty]\nActive=\n[one]\nActive=1\n"
                             "[two]\nActive=2\n[word]\nActive=yes\n[trailing]\nActive=0x\n"
                             "[negative]\nActive=-1\n[huge]\nActive=99999999999999999999\n");
    const Configuration configuration{
        vestrik_configuration_open(home.configuration_path().c_str())};
    // The loop needs an open configuration, so a failure here ends the test.
    ASSERT_NE(configuration, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section != nullptr ? c.section : "(none)");
        EXPECT_EQ(plugin_is_active(configuration.get(), c.section), c.expected);
    }
}

// Neither function takes a section or a handle; both just report 0.
TEST(PluginSetActive, ChangesNothing) {
    EXPECT_EQ(plugin_set_active(), 0);
    EXPECT_EQ(plugin_set_inactive(), 0);
}

} // namespace

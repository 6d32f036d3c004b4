// Plugin initialization with each allocation in turn failing: every call
// either binds the plugin it was asked for or fails cleanly, leaving nothing
// bound and nothing leaked.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "recorder_fixture.h"
#include "support/allocation.h"
#include "vestrik.h"

namespace {

using vestrik::support::allocations_made;
using vestrik::support::fail_allocation;
using vestrik::test::plugin_section;
using vestrik::test::Recorder;

bool bound() { return cbm_get_plugin_function_address("recorder_control") != nullptr; }

// One driver call under test: true when it reports success (it must then
// have bound the plugin named "full"), false for failure (nothing may be
// bound), none when its result cannot tell.
struct Attempt {
    const char *what;
    std::optional<bool> (*call)(cbm_handle *handle);
    bool succeeds_with_memory; // the call's result when nothing fails
};

void PrintTo(const Attempt &attempt, std::ostream *out) { *out << attempt.what; }

const Attempt attempts[] = {
    {"open_named_with_port",
     [](cbm_handle *handle) -> std::optional<bool> {
         const int result = cbm_driver_open_ex(handle, "full:3");
         EXPECT_TRUE(result == 0 || result == 1) << result;
         return result == 0;
     },
     true},
    {"open_named",
     [](cbm_handle *handle) -> std::optional<bool> {
         return cbm_driver_open_ex(handle, "full") == 0;
     },
     true},
    // The default plugin is marked inactive: under no failure may it load.
    {"open_inactive_default",
     [](cbm_handle *handle) -> std::optional<bool> {
         const int result = cbm_driver_open(handle, 0);
         EXPECT_EQ(result, 1);
         return result == 0;
     },
     false},
    {"driver_name",
     [](cbm_handle *) -> std::optional<bool> {
         // No text at all: the copy failed, after binding or not.
         const char *name = cbm_get_driver_name_ex("full:1");
         if (name == nullptr) {
             return std::nullopt;
         }
         EXPECT_TRUE(std::string(name) == "recorder" || std::string(name) == "NO PLUGIN DRIVER!");
         return std::string(name) == "recorder";
     },
     true},
};

class HostOutOfMemory : public ::testing::TestWithParam<Attempt> {
protected:
    void SetUp() override {
        // The default plugin is inactive: no failure may make it usable, nor
        // may the named plugin be swapped for the default.
        home_.write_configuration("# plugins\n[plugins]\ndefault=off\n" +
                                  plugin_section("off", off_.path(), "0") +
                                  plugin_section("full", full_.path()));
    }
    vestrik::test::TemporaryHome home_;
    Recorder full_{"recorder_full"};
    Recorder off_{"recorder_mandatory"};
};

TEST_P(HostOutOfMemory, EveryFailurePointGivesFailureOrTheRightPlugin) {
    for (long nth = 0;; ++nth) {
        for (const bool persistent : {false, true}) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + (persistent ? " onwards" : ""));
            cbm_handle handle = nullptr;
            fail_allocation(nth, persistent);
            const std::optional<bool> succeeded = GetParam().call(&handle);
            const long made = allocations_made();
            fail_allocation(-1);
            if (succeeded) {
                EXPECT_EQ(bound(), *succeeded);
            }
            if (handle != nullptr) {
                EXPECT_EQ(handle, full_->handle());
            }
            cbm_driver_close(handle);
            ASSERT_FALSE(bound());
            ASSERT_TRUE(off_.calls().empty());
            if (!persistent && made <= nth) {
                // The failure point lies beyond the last allocation.
                EXPECT_EQ(succeeded, std::optional<bool>{GetParam().succeeds_with_memory});
                RecordProperty("failure_points", static_cast<int>(nth));
                return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DriverCalls, HostOutOfMemory, ::testing::ValuesIn(attempts),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace

// The optional vestrik extensions of the plugin contract, through real
// recorder plugins with and without them: why a bus call failed, and
// notices from the plugin to the client's handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;
using Calls = std::vector<std::string>;

class ExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.write_configuration("[plugins]\ndefault=extended\n" +
                                  plugin_section("extended", extended_.path()) +
                                  plugin_section("full", full_.path()));
    }
    void TearDown() override {
        vestrik_set_notice_handler(nullptr, nullptr);
        if (cbm_get_plugin_function_address("recorder_control") != nullptr) {
            cbm_driver_close(handle_);
        }
    }
    void open(const char *adapter = nullptr) {
        ASSERT_EQ(cbm_driver_open_ex(&handle_, adapter), 0);
        extended_->clear_calls();
        full_->clear_calls();
    }

    TemporaryHome home_;
    Recorder extended_{"recorder_extended"};
    Recorder full_{"recorder_full"};
    cbm_handle handle_ = nullptr;
};

struct Reason {
    int code;
    std::string text;
};

Reason bus_error(cbm_handle handle, std::size_t size = 256) {
    std::vector<char> text(size + 1, '#');
    const int code = vestrik_bus_error(handle, size > 0 ? text.data() : nullptr, size);
    // Nothing past size is touched.
    EXPECT_EQ(text[size], '#');
    return {code, size > 0 ? std::string(text.data()) : std::string("(none)")};
}

TEST(BusErrorText, EveryCodeHasItsOwnText) {
    std::vector<std::string> seen;
    for (int code = VESTRIK_BUS_OK; code <= VESTRIK_BUS_INTERRUPTED; ++code) {
        const char *text = vestrik_bus_error_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 5u) << code;
        for (const std::string &other : seen) {
            EXPECT_NE(other, text) << code;
        }
        seen.emplace_back(text);
    }
    EXPECT_STREQ(vestrik_bus_error_text(VESTRIK_BUS_NO_DEVICE), "no device answered");
    for (const int unknown : {-1, 10, 1000}) {
        ASSERT_NE(vestrik_bus_error_text(unknown), nullptr);
        EXPECT_EQ(std::string(vestrik_bus_error_text(unknown)).find("does not know") != std::string::npos,
                  true);
    }
}

TEST_F(ExtensionsTest, WithoutTheExtensionTheReasonIsUnknown) {
    open("full");
    full_->set_result("listen", 1);
    EXPECT_NE(cbm_listen(handle_, 8, 15), 0);
    const Reason reason = bus_error(handle_);
    EXPECT_EQ(reason.code, VESTRIK_BUS_UNKNOWN);
    EXPECT_EQ(reason.text, vestrik_bus_error_text(VESTRIK_BUS_UNKNOWN));
    EXPECT_EQ(full_.take_calls(), (Calls{"listen(8,15)"}));
    cbm_driver_close(handle_);
    // No driver at all: the same answer.
    EXPECT_EQ(bus_error(nullptr).code, VESTRIK_BUS_UNKNOWN);
}

TEST_F(ExtensionsTest, TheDriversReasonIsHandedOutOnceWithItsText) {
    open();
    const struct {
        int code;
        const char *text; // the driver's; "" lets the library name it
        std::size_t size;
        const char *expected;
    } cases[] = {
        {VESTRIK_BUS_NO_DEVICE, "", 256, "no device answered"},
        {VESTRIK_BUS_HOST_LATE, "the host was 80 us late with bit 3", 256, "the host was 80 us late with bit 3"},
        {VESTRIK_BUS_LINE_STUCK, "CLK stays low", 5, "CLK "},
        {VESTRIK_BUS_TIMEOUT, "", 1, ""},
        {VESTRIK_BUS_TIMEOUT, "slow", 0, "(none)"},
        {42, "a reason from a newer driver", 256, "a reason from a newer driver"},
        {42, "", 256, vestrik_bus_error_text(42)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        extended_->queue_failure("talk", 1, c.code, c.text);
        EXPECT_NE(cbm_talk(handle_, 8, 2), 0);
        const Reason reason = bus_error(handle_, c.size);
        EXPECT_EQ(reason.code, c.code);
        EXPECT_EQ(reason.text, c.expected);
        // Read once, the reason is gone.
        const Reason after = bus_error(handle_);
        EXPECT_EQ(after.code, VESTRIK_BUS_OK);
        EXPECT_EQ(after.text, vestrik_bus_error_text(VESTRIK_BUS_OK));
    }
    // The driver always gets room of its own, whatever the caller gave.
    extended_->clear_calls();
    (void)bus_error(handle_, 0);
    EXPECT_EQ(extended_.take_calls(), (Calls{"bus_error(256)"}));
}

// The library's calls of several steps (a status read: TALK, read,
// UNTALK) clean up after a step that failed; what the clean-up then meets
// (nobody answers the UNTALK of a drive that stopped) is no reason of its
// own. A later failure replaces the step's reason as any failure does, and
// closing the driver drops it.
TEST_F(ExtensionsTest, ACompoundCallGivesTheReasonOfItsFailedStep) {
    open();
    const auto stop_in_the_status = [&] {
        extended_->queue_failure("raw_read", -1, VESTRIK_BUS_TALKER_STOPPED, "stopped after byte 5");
        extended_->queue_failure("untalk", 1, VESTRIK_BUS_NO_DEVICE, "nobody at 8");
        char status[40];
        EXPECT_EQ(cbm_device_status(handle_, 8, status, sizeof status), 99);
    };
    stop_in_the_status();
    Reason reason = bus_error(handle_);
    EXPECT_EQ(reason.code, VESTRIK_BUS_TALKER_STOPPED);
    EXPECT_EQ(reason.text, "stopped after byte 5");
    EXPECT_EQ(bus_error(handle_).code, VESTRIK_BUS_OK);

    stop_in_the_status();
    extended_->queue_failure("listen", 1, VESTRIK_BUS_HOST_LATE, "late");
    EXPECT_NE(cbm_listen(handle_, 8, 15), 0);
    reason = bus_error(handle_);
    EXPECT_EQ(reason.code, VESTRIK_BUS_HOST_LATE);
    EXPECT_EQ(bus_error(handle_).code, VESTRIK_BUS_OK);

    // The command's bytes, and an open's name, end with an UNLISTEN.
    extended_->queue_failure("raw_write", 1, VESTRIK_BUS_NO_ACKNOWLEDGE, "half the command");
    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_NO_DEVICE, "");
    EXPECT_NE(cbm_exec_command(handle_, 8, "I0", 2), 0);
    EXPECT_EQ(bus_error(handle_).text, "half the command");
    extended_->queue_failure("raw_write", 0, VESTRIK_BUS_TIMEOUT, "a slow drive");
    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_NO_DEVICE, "");
    EXPECT_NE(cbm_open(handle_, 8, 2, "NAME", 4), 0);
    EXPECT_EQ(bus_error(handle_).text, "a slow drive");

    stop_in_the_status();
    cbm_driver_close(handle_);
    open();
    EXPECT_EQ(bus_error(handle_).code, VESTRIK_BUS_OK);
}

// A driver may send the last byte of a command or a name with the UNLISTEN
// (marked as the last): when that UNLISTEN fails and the driver says why,
// the text did not arrive whole, and the call must not report it sent. A
// driver that gives no reason keeps the old answer.
TEST_F(ExtensionsTest, AnUnlistenThatFailsWithAReasonFailsTheCommandAndTheOpen) {
    open();
    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_NO_ACKNOWLEDGE, "the last byte went unanswered");
    EXPECT_EQ(cbm_exec_command(handle_, 8, "S0:GAMES", 0), 1);
    Reason reason = bus_error(handle_);
    EXPECT_EQ(reason.code, VESTRIK_BUS_NO_ACKNOWLEDGE);
    EXPECT_EQ(reason.text, "the last byte went unanswered");

    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_TIMEOUT, "slow");
    EXPECT_EQ(cbm_open(handle_, 8, 2, "GAMES", 0), 1);
    EXPECT_EQ(bus_error(handle_).code, VESTRIK_BUS_TIMEOUT);

    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_UNKNOWN, "");
    EXPECT_EQ(cbm_exec_command(handle_, 8, "I0", 0), 0);
    extended_->queue_failure("unlisten", 1, VESTRIK_BUS_UNKNOWN, "");
    EXPECT_EQ(cbm_open(handle_, 8, 2, "GAMES", 0), 0);
}

struct Heard {
    std::vector<std::string> notices;
    int answer = 0;
};

int hear(void *context, int kind, const char *text) {
    auto *heard = static_cast<Heard *>(context);
    heard->notices.push_back(std::to_string(kind) + ":" + text);
    return heard->answer;
}

TEST_F(ExtensionsTest, TheForwarderIsHandedOverBeforeInitAtEveryBind) {
    ASSERT_EQ(cbm_driver_open(&handle_, 0), 0);
    EXPECT_EQ(extended_.take_calls(), (Calls{"set_notice(forwarder)", "init()", "driver_open(\"0\")"}));
    cbm_driver_close(handle_);
    EXPECT_STREQ(cbm_get_driver_name_ex(nullptr), "recorder");
    EXPECT_EQ(extended_.take_calls(), (Calls{"driver_close()", "uninit()", "set_notice(forwarder)", "init()",
                                             "get_driver_name(NULL)"}));
}

TEST_F(ExtensionsTest, NoticesReachTheHandlerAndBringBackItsAnswer) {
    open();
    // No handler: dropped, and the plugin hears 0.
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WAITING, "waiting"), 0);

    Heard heard;
    heard.answer = 1;
    vestrik_set_notice_handler(&hear, &heard);
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WAITING, "waiting for another vestrik (pid 12) using a.d64"), 1);
    heard.answer = 0;
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WARNING, "x.conf:3: unknown key 'imgae' in [vdrive]"), 0);
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WARNING, nullptr), 0);
    EXPECT_EQ(heard.notices, (std::vector<std::string>{"2:waiting for another vestrik (pid 12) using a.d64",
                                                        "1:x.conf:3: unknown key 'imgae' in [vdrive]", "1:"}));

    // The handler is the process's, not the driver's: it stays across a
    // close and the next open.
    cbm_driver_close(handle_);
    open();
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WARNING, "again"), 0);
    EXPECT_EQ(heard.notices.back(), "1:again");

    vestrik_set_notice_handler(nullptr, &heard);
    EXPECT_EQ(extended_->notice(VESTRIK_NOTICE_WARNING, "dropped"), 0);
    EXPECT_EQ(heard.notices.back(), "1:again");
}

TEST_F(ExtensionsTest, APluginWithoutNoticesIsBoundAsBefore) {
    ASSERT_EQ(cbm_driver_open_ex(&handle_, "full"), 0);
    EXPECT_EQ(full_.take_calls(), (Calls{"init()", "driver_open(NULL)"}));
    EXPECT_EQ(full_->notice(VESTRIK_NOTICE_WARNING, "x"), -1);
}

} // namespace

// Command channel exchanges through a real plugin: the exact bus calls of a
// command, a status read and a file open, with scripted drive answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bound_recorder.h"
#include "vestrik.h"

namespace {

using vestrik::test::BoundRecorder;
using vestrik::test::Calls;
using Script = std::vector<std::pair<const char *, int>>;

// GoogleTest builds a new fixture for each test, so the plugin is opened anew and no scripted
// answer carries over between tests.
class CommandChannel : public ::testing::Test {
protected:
    // ASSERT_EQ needs a function returning void, so the check on the open sits here and not in a
    // constructor.
    void SetUp() override { ASSERT_EQ(bound_.opened(), 0); }
    // Queues answers by entry point. Entry points left out answer with the recorder's default,
    // which the rows with an empty script show to count as success.
    void script(const Script &answers) {
        for (const auto &[entry, result] : answers) {
            bound_.recorder()->queue_result(entry, result);
        }
    }
    Calls calls() { return bound_.recorder().take_calls(); }
    cbm_handle handle() const { return bound_.handle(); }

    BoundRecorder bound_{"recorder_mandatory"};
};

TEST_F(CommandChannel, ExecCommandSendsListenBytesUnlisten) {
    // A length of 0 means the command is a string to be measured; the M-W row needs its explicit 5
    // because a string would end at the zero byte after 3. A refused listen hands back the
    // plugin's own value and sends nothing more. Once listen has succeeded, unlisten follows even
    // a short or failed write, which gives 1, and the result of unlisten is ignored.
    const struct {
        const char *what;
        const char *command;
        std::size_t length;
        Script answers;
        int result;
        Calls record;
    } cases[] = {
        {"string length", "I0:ABCD", 0, {}, 0,
         {"listen(8,15)", "raw_write(\"I0:ABCD\",7)", "unlisten()"}},
        {"explicit length with a zero byte", "M-W\0\x10", 5, {}, 0,
         {"listen(8,15)", "raw_write(\"M-W\\x00\\x10\",5)", "unlisten()"}},
        {"empty command", "", 0, {}, 0, {"listen(8,15)", "raw_write(\"\",0)", "unlisten()"}},
        {"refused listen", "I0", 0, {{"listen", 2}}, 2, {"listen(8,15)"}},
        {"negative listen", "I0", 0, {{"listen", -5}}, -5, {"listen(8,15)"}},
        {"short write", "I0:ABCD", 0, {{"raw_write", 3}}, 1,
         {"listen(8,15)", "raw_write(\"I0:ABCD\",7)", "unlisten()"}},
        {"failed write", "I0", 0, {{"raw_write", -1}}, 1,
         {"listen(8,15)", "raw_write(\"I0\",2)", "unlisten()"}},
        {"failed unlisten", "I0", 0, {{"unlisten", 1}}, 0,
         {"listen(8,15)", "raw_write(\"I0\",2)", "unlisten()"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        script(c.answers);
        EXPECT_EQ(cbm_exec_command(handle(), 8, c.command, c.length), c.result);
        EXPECT_EQ(calls(), c.record);
    }
}

TEST_F(CommandChannel, ExecCommandWithoutCommandBytesSendsNothing) {
    EXPECT_EQ(cbm_exec_command(handle(), 8, nullptr, 0), -1);
    EXPECT_EQ(cbm_exec_command(handle(), 8, nullptr, 4), -1);
    EXPECT_TRUE(calls().empty());
}

// A status buffer with guard bytes after it, to catch writes past its end.
struct StatusBuffer {
    explicit StatusBuffer(std::size_t length) : length(length), bytes(length + 8, '\xAA') {}
    char *data() { return bytes.data(); }
    // Reads up to the first zero byte, so it depends on the call under test having terminated the
    // text.
    std::string text() const { return std::string(bytes.data()); }
    bool guard_intact() const {
        return std::string(bytes.begin() + static_cast<long>(length), bytes.end()) ==
               std::string(8, '\xAA');
    }
    std::size_t length;
    std::vector<char> bytes;
};

TEST_F(CommandChannel, DeviceStatusReadsTheStatusTextAndItsNumber) {
    const std::string ok = "00, OK,00,00\r";
    const std::string no_talk = "99, DRIVER ERROR,00,00\r";
    const std::string failed_read = "99, DRIVER ERROR,01,00\r";
    // The read asks for length - 2 bytes, and a count above that is a failure: with 40, 39 is
    // refused and 38 accepted. The result is the number at the start of the text as stored, so 99
    // cut to fit two bytes becomes "9" and gives 9. The 38 row shows that the driver error text is
    // in the buffer before the read: the 13 bytes of ok overwrite its start, and the rest, from
    // "ROR,00,00", stays visible.
    const struct {
        const char *what;
        std::size_t length;
        Script answers;
        std::string drive_sends;
        int result;
        std::string text;
        Calls record;
    } cases[] = {
        {"status read", 40, {}, ok, 0, ok, {"talk(8,15)", "raw_read(38)", "untalk()"}},
        {"error status", 40, {}, "73, CBM DOS V2.6 1541,00,00\r", 73,
         "73, CBM DOS V2.6 1541,00,00\r", {"talk(8,15)", "raw_read(38)", "untalk()"}},
        {"refused talk", 40, {{"talk", 1}}, "", 99, no_talk, {"talk(8,15)"}},
        {"refused talk, tiny buffer", 2, {{"talk", 1}}, "", 9, "9", {"talk(8,15)"}},
        {"refused talk, short buffer", 10, {{"talk", 1}}, "", 99, "99, DRIVE", {"talk(8,15)"}},
        {"failed read", 40, {{"raw_read", -1}}, "", 99, failed_read,
         {"talk(8,15)", "raw_read(38)", "untalk()"}},
        {"count of length - 1", 40, {{"raw_read", 39}}, "", 99, failed_read,
         {"talk(8,15)", "raw_read(38)", "untalk()"}},
        // Accepted as a count: the text is whatever the buffer then holds.
        {"count of length - 2", 40, {{"raw_read", 38}}, ok, 0, ok + no_talk.substr(ok.size()),
         {"talk(8,15)", "raw_read(38)", "untalk()"}},
        {"two-byte buffer", 2, {}, "", 0, "", {"talk(8,15)", "raw_read(0)", "untalk()"}},
        {"failed untalk", 40, {{"untalk", 1}}, ok, 0, ok,
         {"talk(8,15)", "raw_read(38)", "untalk()"}},
        {"text cut to the read", 8, {}, ok, 0, "00, OK", {"talk(8,15)", "raw_read(6)", "untalk()"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        script(c.answers);
        if (!c.drive_sends.empty()) {
            bound_.recorder()->queue_read(c.drive_sends.data(), c.drive_sends.size());
        }
        StatusBuffer buffer{c.length};
        EXPECT_EQ(cbm_device_status(handle(), 8, buffer.data(), c.length), c.result);
        EXPECT_EQ(buffer.text(), c.text);
        EXPECT_TRUE(buffer.guard_intact());
        EXPECT_EQ(calls(), c.record);
        // Cases can leave drive bytes unread, as when a buffer of 8 takes 6 of 13, and these must
        // not reach the next case.
        bound_.recorder()->reset();
    }
}

// A null buffer or length 0 gives 99 with nothing stored. With length 1 there is room for the
// terminator alone, and the empty text gives 0.
TEST_F(CommandChannel, DeviceStatusWithoutRoomSendsNothing) {
    EXPECT_EQ(cbm_device_status(handle(), 8, nullptr, 40), 99);
    StatusBuffer untouched{4};
    EXPECT_EQ(cbm_device_status(handle(), 8, untouched.data(), 0), 99);
    EXPECT_EQ(untouched.bytes[0], '\xAA');
    StatusBuffer one{1};
    EXPECT_EQ(cbm_device_status(handle(), 8, one.data(), 1), 0);
    EXPECT_EQ(one.text(), "");
    EXPECT_TRUE(one.guard_intact());
    EXPECT_TRUE(calls().empty());
}

TEST_F(CommandChannel, OpenSendsTheNameAfterThePluginsOpen) {
    // The plugin's open receives the length as passed, 0 included, while raw_write gets the
    // measured one, 4 for FILE. A null name ends after open; an empty one skips raw_write but
    // still sends unlisten, unlike an empty command, which writes 0 bytes. A refused open gives -1
    // whatever the plugin answered, so 5 and -7 look alike.
    const struct {
        const char *what;
        const char *name;
        std::size_t length;
        Script answers;
        int result;
        Calls record;
    } cases[] = {
        {"string length", "FILE", 0, {}, 0,
         {"open(8,2,\"FILE\",0)", "raw_write(\"FILE\",4)", "unlisten()"}},
        {"explicit length", "ABCDEF", 3, {}, 0,
         {"open(8,2,\"ABC\",3)", "raw_write(\"ABC\",3)", "unlisten()"}},
        {"absent name", nullptr, 0, {}, 0, {"open(8,2,NULL,0)"}},
        {"empty name", "", 0, {}, 0, {"open(8,2,\"\",0)", "unlisten()"}},
        {"refused open", "FILE", 0, {{"open", 5}}, -1, {"open(8,2,\"FILE\",0)"}},
        {"refused open, negative", "FILE", 0, {{"open", -7}}, -1, {"open(8,2,\"FILE\",0)"}},
        {"short write", "FILE", 0, {{"raw_write", 2}}, 1,
         {"open(8,2,\"FILE\",0)", "raw_write(\"FILE\",4)", "unlisten()"}},
        {"failed unlisten", "$", 0, {{"unlisten", 3}}, 0,
         {"open(8,2,\"$\",0)", "raw_write(\"$\",1)", "unlisten()"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        script(c.answers);
        EXPECT_EQ(cbm_open(handle(), 8, 2, c.name, c.length), c.result);
        EXPECT_EQ(calls(), c.record);
    }
}

TEST(CommandChannelUnbound, EveryOperationFailsWithoutACall) {
    BoundRecorder bound{"recorder_mandatory"};
    const cbm_handle stale = bound.handle();
    bound.close();
    EXPECT_EQ(cbm_exec_command(stale, 8, "I0", 0), -1);
    EXPECT_EQ(cbm_open(stale, 8, 2, "FILE", 0), -1);
    char status[40];
    // Unlike a refused talk, which returns 99, an unbound plugin returns -1, yet the buffer still
    // receives the driver error text.
    EXPECT_EQ(cbm_device_status(stale, 8, status, sizeof status), -1);
    EXPECT_STREQ(status, "99, DRIVER ERROR,00,00\r");
    EXPECT_TRUE(bound.recorder().calls().empty());
}

} // namespace

// What the tool makes of the two things a driver can tell beside its
// answers (the telling test plugin, tests/plugins/telling): why a bus call
// failed, named in every message, with "the cable and the power" only where
// no device answered; and notices, each warning shown once, a wait said
// once and given up at once at Ctrl-C or SIGTERM.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vestrik.h>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Replaces the configuration written by the ToolHome constructor, so every later run in this home
// loads the telling plugin instead of vdrive.
void configure_telling(ToolHome &home) {
    home.write_configuration("[plugins]\ndefault=telling\n\n[telling]\nlocation=" + test_build_dir() +
                             "/lib/telling.so\n");
}

// Counts matches that do not overlap, since each search resumes behind the last match. part must
// not be empty, or the search would never move on.
size_t occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(ToolReasons, EachBusReasonIsNamedAndOnlyANoDeviceBlamesTheCable) {
    ToolHome home;
    configure_telling(home);
    write_bytes(home.file("f.prg"), Bytes(300, 7));
    const std::vector<std::vector<std::string>> commands = {
        {"status", "8"}, {"identify", "8"}, {"dir", "8"}, {"read", "8", "f", "out.prg"}, {"write", "8", "f.prg"},
        {"memread", "8", "0x300", "16", "m.bin"}, {"imgread", "8", "o.d64"}, {"command", "8", "i0"},
    };
    // Each of the eight reasons meets each of the eight commands, 64 runs in all, so a command
    // with a message path of its own cannot slip through.
    for (const int code : {VESTRIK_BUS_NO_DEVICE, VESTRIK_BUS_HOST_LATE, VESTRIK_BUS_NO_ACKNOWLEDGE,
                           VESTRIK_BUS_TALKER_STOPPED, VESTRIK_BUS_LINE_STUCK, VESTRIK_BUS_TIMEOUT,
                           VESTRIK_BUS_ADAPTER, VESTRIK_BUS_INTERRUPTED}) {
        for (const auto &command : commands) {
            const std::string at = command[0] + " with reason " + std::to_string(code);
            const ToolRun run = home.run(command, "", {"TELLING_REASON=" + std::to_string(code)});
            // No signal is sent here: the driver's reason alone must lead to 130, the status
            // Ctrl-C gives (128 + SIGINT's 2).
            if (code == VESTRIK_BUS_INTERRUPTED) {
                EXPECT_EQ(run.status, 130) << at << ": " << run.err;
                EXPECT_THAT(run.err, HasSubstr("interrupted while")) << at;
                continue;
            }
            EXPECT_EQ(run.status, 1) << at << ": " << run.err;
            if (code == VESTRIK_BUS_NO_DEVICE) {
                EXPECT_THAT(run.err, HasSubstr("no drive answers")) << at;
                EXPECT_THAT(run.err, HasSubstr("the cable and the power")) << at;
            } else {
                // For the other six reasons the driver's own text must come through, and the
                // advice meant for a missing device must stay out.
                EXPECT_THAT(run.err, HasSubstr("telling: reason " + std::to_string(code))) << at;
                EXPECT_THAT(run.err, Not(HasSubstr("cable"))) << at;
                EXPECT_THAT(run.err, Not(HasSubstr("no drive answers"))) << at;
            }
        }
    }
}

TEST(ToolNotices, AWarningIsShownOnce) {
    ToolHome home;
    configure_telling(home);
    const std::string warning = "vestrik.conf:4: unknown key 'read-only' in [telling]; did you mean 'readonly'?";
    const ToolRun run = home.run({"status", "8"}, "", {"TELLING_WARNING=" + warning});
    EXPECT_EQ(run.status, 0) << run.err;
    // The count covers the whole line with prefix and newline; a warning passed on twice would
    // give 2.
    EXPECT_EQ(occurrences(run.err, "vestrik: warning: " + warning + "\n"), 1u) << run.err;
}

TEST(ToolNotices, AWaitIsSaidOnceAndEndsAtOnceAtCtrlCOrSigterm) {
    ToolHome home;
    configure_telling(home);
    // The statuses follow the shell's rule of 128 plus the signal number: 2 for SIGINT gives 130,
    // 15 for SIGTERM gives 143.
    for (const auto &[signal, status] : {std::pair<const char *, int>{"INT", 130}, {"TERM", 143}}) {
        std::string err;
        const auto started = std::chrono::steady_clock::now();
        // (The signal comes once the tool has said it waits.)
        const int exit = home.shell(std::string("TELLING_WAIT=\"waiting for another vestrik (pid 1234) using disk.d64\" "
                                                "$VESTRIK status 8 2>tool.err & tool=$!; n=0; "
                                                "until grep -q waiting tool.err || [ $n -gt 200 ]; do sleep 0.05; "
                                                "n=$((n+1)); done; kill -") +
                                        signal + " $tool; wait $tool; status=$?; cat tool.err >&2; exit $status",
                                    &err);
        EXPECT_EQ(exit, status) << signal << ": " << err;
        // The clock also covers the polling, whose full length is about 10 s, so a waiting message
        // that never appears fails here too.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << signal;
        EXPECT_EQ(occurrences(err, "vestrik: waiting for another vestrik (pid 1234) using disk.d64; Ctrl-C stops "
                                   "waiting\n"),
                  1u)
            << signal << ": " << err;
        // A wait the user ended must not be reported as a driver that failed to open.
        EXPECT_THAT(err, Not(HasSubstr("cannot open the driver"))) << signal;
    }
}

} // namespace
} // namespace vestrik::tool::testing

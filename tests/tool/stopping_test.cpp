// Every way a user or the system stops the tool: Ctrl-C once or twice,
// SIGTERM and SIGHUP in the middle of an image, and Ctrl-C while another
// process holds the configuration's lock. Whatever the way, the finished
// file or the partial one is there with a message, no temporary file stays,
// and the driver is closed in order (its trace ends with every wire let go).
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> temporaries(const ToolHome &home) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(home.path()))
        if (entry.path().filename().string().find(".vestrik-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(ToolStopping, EveryWayOutOfAnImageKeepsWhatWasReadAndNoTemporary) {
    ToolHome home;
    configure_with_bus(home, "trace=" + home.file("trace.vcd").string() + "\n", "iec");
    ASSERT_EQ(home.run({"-a", "vdrive", "format", "8", "stop,st"}).status, 0);
    const struct {
        const char *signals;
        int status;
        const char *says;
        bool orderly; // the driver closed in order, the trace complete
    } cases[] = {
        {"INT", 130, "interrupted while reading the disk", true},
        {"TERM", 143, "stopped by SIGTERM while reading the disk", true},
        {"HUP", 129, "stopped by SIGHUP (the terminal went away) while reading the disk", true},
        // The second Ctrl-C comes before the cleanup of the first is done.
        {"INT,INT", 130, "stopped at once; what was written so far is kept in", false},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(home.file("trace.vcd"));
        const ToolRun run = home.run({"imgread", "8", "copy.d64"}, "",
                                     {"VESTRIK_TOOL_INTERRUPT_AFTER=100",
                                      std::string("VESTRIK_TOOL_INTERRUPT_SIGNAL=") + c.signals});
        EXPECT_EQ(run.status, c.status) << c.signals << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.signals;
        EXPECT_THAT(run.err, HasSubstr("copy.d64.partial")) << c.signals;
        EXPECT_FALSE(std::filesystem::exists(home.file("copy.d64"))) << c.signals;
        ASSERT_TRUE(std::filesystem::exists(home.file("copy.d64.partial"))) << c.signals;
        EXPECT_GT(std::filesystem::file_size(home.file("copy.d64.partial")), 0u) << c.signals;
        EXPECT_THAT(temporaries(home), ::testing::IsEmpty()) << c.signals;
        if (c.orderly) {
            const auto wires = final_wires(home.file("trace.vcd"));
            for (const char wire : {'a', 'c', 'd', 'r'})
                EXPECT_EQ(wires.count(wire) ? wires.at(wire) : '?', '1') << c.signals << ": wire " << wire;
        }
        std::filesystem::remove(home.file("copy.d64.partial"));
    }
}

TEST(ToolStopping, TheConfigurationLockIsWaitedForSaidAndLeftAtCtrlC) {
    ToolHome home;
    { std::ofstream(home.file("shared.conf")) << "[s]\nkeep=1\n"; }
    // Another program holds the lock for two seconds: the change waits for
    // it, says so after a second, and lands.
    std::string err;
    // (Each script waits until the holder has the lock, and then until the
    // tool says it waits, so that a loaded machine changes nothing.)
    const std::string held = "while flock -n shared.conf true; do sleep 0.02; done; ";
    EXPECT_EQ(home.shell("flock shared.conf sleep 2 & " + held +
                             "$VESTRIK config --file shared.conf set s k v; status=$?; wait; exit $status",
                         &err),
              0)
        << err;
    EXPECT_THAT(err, HasSubstr("waiting for another program (pid "));
    EXPECT_THAT(err, HasSubstr(") using shared.conf; Ctrl-C stops waiting")); // (flock, or valgrind's name for it)
    std::ifstream in(home.file("shared.conf"));
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_THAT(content, HasSubstr("k=v\n"));

    // Ctrl-C ends the wait at once, with nothing written.
    const auto started = std::chrono::steady_clock::now();
    // (The holder takes the lock on a descriptor of its own and becomes the
    // sleep, so that killing it leaves no process behind.)
    EXPECT_EQ(home.shell("(flock 9 && exec sleep 20) 9<shared.conf >/dev/null & holder=$!; " + held +
                             "$VESTRIK config --file shared.conf set s k w 2>tool.err & tool=$!; n=0; "
                             "until grep -q waiting tool.err || [ $n -gt 200 ]; do sleep 0.05; n=$((n+1)); done; "
                             "kill -INT $tool; wait $tool; status=$?; kill $holder; cat tool.err >&2; exit $status",
                         &err),
              130)
        << err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_THAT(err, HasSubstr("waiting for another process"));
    EXPECT_THAT(err, HasSubstr("interrupted while waiting for the lock on shared.conf"));
    std::ifstream again(home.file("shared.conf"));
    EXPECT_THAT(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()),
                Not(HasSubstr("k=w")));
}

} // namespace
} // namespace vestrik::tool::testing

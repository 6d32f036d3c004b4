// The trace of the wires is whole on every way out of a program that uses
// the bus: the driver's close, exit() with the driver still open, and a
// signal that ends the process in the middle of a transfer. Its last line
// shows the wires as they were when the program ended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "recorder_fixture.h"
#include "vcd_reader.h"
#include "vestrik.h"

namespace {

using vestrik::test::TemporaryHome;

enum class End { close, exit, terminate, hang_up, abort };

// In a child: open the driver, read part of the status (the host holds
// DATA, the drive CLK), tell the parent how the lines read, and end so.
[[noreturn]] void child(End end, int report) {
    cbm_handle handle{};
    if (cbm_driver_open_ex(&handle, "iec") != 0)
        ::_exit(2);
    unsigned char bytes[3];
    if (cbm_talk(handle, 8, 15) != 0 || cbm_raw_read(handle, bytes, sizeof bytes) != 3)
        ::_exit(3);
    const int lines = cbm_iec_poll(handle);
    if (::write(report, &lines, sizeof lines) != sizeof lines)
        ::_exit(4);
    switch (end) {
    case End::close:
        cbm_untalk(handle);
        cbm_driver_close(handle);
        ::_exit(0);
    case End::exit:
        std::exit(0);
    case End::terminate:
        ::raise(SIGTERM);
        break;
    case End::hang_up:
        ::raise(SIGHUP);
        break;
    case End::abort:
        std::abort();
    }
    ::_exit(5);
}

TEST(IecTraceAtExit, WholeOnEveryWayOutAndEndingWithTheWiresAsTheyWere) {
    TemporaryHome home;
    const std::string dir = home.configuration_path().parent_path().parent_path().string();
    const std::string trace = dir + "/trace.vcd";
    home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + vestrik::test::plugin_path("libvestrik-iec") +
                             "\nlines=sim\nimage=" + dir + "/disk.d64\ntrace=" + trace + "\n");
    const struct {
        End end;
        const char *name;
        int signal; // the child's end: 0 exit status 0
    } cases[] = {
        {End::close, "close", 0},          {End::exit, "exit", 0},
        {End::terminate, "SIGTERM", SIGTERM}, {End::hang_up, "SIGHUP", SIGHUP},
        {End::abort, "abort", SIGABRT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            child(c.end, report[1]);
        }
        ::close(report[1]);
        int lines = -1;
        ASSERT_EQ(::read(report[0], &lines, sizeof lines), static_cast<ssize_t>(sizeof lines));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const iec_test::VcdRead parsed = iec_test::read_vcd(trace);
        EXPECT_TRUE(parsed.well_formed) << parsed.why;
        if (c.end == End::close) {
            // Closed: every wire let go, the last change written.
            for (const char wire : {'a', 'c', 'd', 'r'})
                EXPECT_EQ(parsed.last_of(wire), '1') << wire;
            continue;
        }
        // The wires as the program last read them: CLK and DATA held.
        ASSERT_NE(lines & (0x01 | 0x02), 0) << "in the middle of a transfer";
        const struct {
            int mask;
            char id;
        } wires[] = {{0x01, 'd'}, {0x02, 'c'}, {0x04, 'a'}, {0x08, 'r'}};
        for (const auto &wire : wires)
            EXPECT_EQ(parsed.last_of(wire.id), (lines & wire.mask) ? '0' : '1') << wire.id;
    }
}

} // namespace

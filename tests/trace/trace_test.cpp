// VESTRIK_TRACE against the recording plugin: one line per call that reaches
// the plugin, with its arguments, bytes in hex and their PETSCII reading,
// and the result; written to a file that is appended to, never truncated.
#include "recorder_fixture.h"
#include "vestrik.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;

// A file that does not exist gives an empty string and no error, so a trace that was never written
// shows up as an empty list of calls.
std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the end adds no empty line, and a last line without one is still returned.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The length is checked first, so a line that is too short gives false instead of a read past its
// end. A count of 0 gives true, which is why parse_line tests for empty numbers itself.
bool digits(const std::string &text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// "HH:MM:SS.uuuuuu vestrik[PID] CALL (N.N us)": the process id and the call,
// or nothing when the line has another shape.
std::optional<std::pair<long, std::string>> parse_line(const std::string &line) {
    const std::string tag = " vestrik[";
    // The time stamp takes 15 characters, 2+1+2+1+2+1+6, so the tag starts at 15. The order of the
    // tests matters: compare throws if its start lies beyond the end of the line, and the digits
    // call just before it rules that out.
    if (!digits(line, 0, 2) || line[2] != ':' || !digits(line, 3, 2) || line[5] != ':' || !digits(line, 6, 2) ||
        line[8] != '.' || !digits(line, 9, 6) || line.compare(15, tag.size(), tag) != 0)
        return std::nullopt;
    const std::size_t pid_at = 15 + tag.size();
    const std::size_t pid_end = line.find("] ", pid_at);
    // The search runs from the end because the call may hold " (" in its own text; only the last
    // one opens the duration.
    const std::size_t took = line.rfind(" (");
    // The minimum length keeps the subtraction for the duration below from wrapping around.
    if (pid_end == std::string::npos || pid_end == pid_at || !digits(line, pid_at, pid_end - pid_at) ||
        took == std::string::npos || took < pid_end || line.size() < took + 7 ||
        line.compare(line.size() - 4, 4, " us)") != 0)
        return std::nullopt;
    // Of " (12.3 us)" this leaves "12.3". The point is at 2 and the length is 4, so exactly one
    // digit follows it.
    const std::string duration = line.substr(took + 2, line.size() - 4 - took - 2);
    const std::size_t point = duration.find('.');
    if (point == std::string::npos || point == 0 || !digits(duration, 0, point) || duration.size() != point + 2 ||
        !digits(duration, point + 1, 1))
        return std::nullopt;
    return std::make_pair(std::stol(line.substr(pid_at, pid_end - pid_at)), line.substr(pid_end + 2, took - pid_end - 2));
}

// The call part of each trace line of process pid, every line checked for
// the time stamp, the process id and the duration around it.
std::vector<std::string> calls_of(const std::string &text, pid_t pid = ::getpid()) {
    std::vector<std::string> calls;
    for (const std::string &line : lines_of(text)) {
        const auto parsed = parse_line(line);
        EXPECT_TRUE(parsed) << line;
        // Lines of another process must have the right shape too but are left out, so that a
        // shared file can be counted for each process on its own.
        if (parsed && parsed->first == pid)
            calls.push_back(parsed->second);
    }
    return calls;
}

// The library is configured with the plugin "rec", which records the calls it gets, and traces
// into a file in the temporary home. The tests drive the library and then compare the trace with
// the calls they expect. Configuration and trace target are set before the driver is opened, so a
// test that wants others changes them before its own open.
class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", recorder.path()));
        trace_file = std::filesystem::path(std::getenv("VESTRIK_HOME")) / "trace.log";
        ::setenv("VESTRIK_TRACE", trace_file.c_str(), 1);
    }
    // The variable belongs to the whole process, so left in place it would make later tests trace
    // into a home that is gone.
    void TearDown() override { ::unsetenv("VESTRIK_TRACE"); }

    // A short session: a command, the status, a file name, the lines.
    void session() {
        cbm_handle handle = nullptr;
        ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
        cbm_exec_command(handle, 8, "I0", 2);
        const char status[] = "00, OK,00,00\r";
        // The answer has to be queued before the status is asked for. The terminating zero is not
        // sent, which leaves the 13 bytes seen in the trace.
        recorder->queue_read(status, sizeof status - 1);
        char buffer[40] = {};
        cbm_device_status(handle, 8, buffer, sizeof buffer);
        // A quote, a zero byte and a shifted letter try the trace's text column. It shows
        // "prg..A": a dot for the quote and the zero, while the hex keeps the real bytes. Because
        // of the zero, the length is passed along.
        const unsigned char name[] = {'P', 'R', 'G', 0x22, 0x00, 0xc1};
        cbm_open(handle, 8, 2, name, sizeof name);
        cbm_iec_set(handle, 2);
        cbm_pp_write(handle, 0xa5);
        cbm_driver_close(handle);
    }

    TemporaryHome home;
    Recorder recorder{"recorder_full"};
    std::filesystem::path trace_file;
};

TEST_F(TraceTest, RecordedSessionGivesOneLinePerPluginCall) {
    session();
    const std::vector<std::string> calls = calls_of(read_text(trace_file));
    // One library call can make several plugin calls: the command, the status and the open give
    // three lines each. Calls without a result, such as pp_write, have no "=" part, and 0xa5 is
    // shown in decimal as 165.
    const std::vector<std::string> expected{
        "init() = 0",
        "driver_open(\"0\") = 0",
        "listen(8, 15) = 0",
        "raw_write(2 bytes 49 30 \"i0\") = 2",
        "unlisten() = 0",
        "talk(8, 15) = 0",
        "raw_read(38) = 13: 13 bytes 30 30 2c 20 4f 4b 2c 30 30 2c 30 30 0d \"00, ok,00,00.\"",
        "untalk() = 0",
        "open(8, 2, 6 bytes 50 52 47 22 00 c1 \"prg..A\") = 0",
        "raw_write(6 bytes 50 52 47 22 00 c1 \"prg..A\") = 6",
        "unlisten() = 0",
        "iec_set(2) = 0",
        "pp_write(165)",
        "driver_close()",
        "uninit() = 0",
    };
    EXPECT_EQ(calls, expected);
    // Exactly the calls the plugin saw, in its own count.
    EXPECT_EQ(calls.size(), recorder.calls().size());
}

TEST_F(TraceTest, FallbacksTraceOnlyWhatReachesThePlugin) {
    Recorder mandatory{"recorder_mandatory"};
    home.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", mandatory.path()));
    cbm_handle handle = nullptr;
    ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
    cbm_iec_set(handle, 4);  // through iec_setrelease
    cbm_lock(handle);        // not offered: nothing reaches the plugin
    (void)cbm_pp_read(handle); // nor here
    cbm_driver_close(handle);
    EXPECT_EQ(calls_of(read_text(trace_file)),
              (std::vector<std::string>{"driver_open(\"0\") = 0", "iec_setrelease(4, 0) = 0", "driver_close()"}));
}

int answer_one(void *, int, const char *) { return 1; }

TEST_F(TraceTest, ExtensionsShowTheReasonAndTheNotices) {
    Recorder extended{"recorder_extended"};
    home.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", extended.path()));
    // The handler is installed before the open and set_notice() is the first line of the trace.
    // Its fixed answer of 1 comes back as the result of the notice.
    vestrik_set_notice_handler(&answer_one, nullptr);
    cbm_handle handle = nullptr;
    ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
    // The failure is queued before the talk that is to meet it.
    extended->queue_failure("talk", 1, VESTRIK_BUS_HOST_LATE, "bit 3 came 80 us late");
    (void)cbm_talk(handle, 8, 2);
    char text[64];
    // The caller's buffer has 64 bytes but the trace shows bus_error(256), since it records the
    // size passed to the plugin and not the caller's.
    EXPECT_EQ(vestrik_bus_error(handle, text, sizeof text), VESTRIK_BUS_HOST_LATE);
    EXPECT_EQ(extended->notice(VESTRIK_NOTICE_WAITING, "waiting for another process using a.d64"), 1);
    cbm_driver_close(handle);
    // The handler is set without a handle, so it would outlive this one and has to be taken out
    // again.
    vestrik_set_notice_handler(nullptr, nullptr);
    EXPECT_EQ(calls_of(read_text(trace_file)),
              (std::vector<std::string>{"set_notice()", "init() = 0", "driver_open(\"0\") = 0", "talk(8, 2) = 1",
                                        "bus_error(256) = 3 \"bit 3 came 80 us late\"",
                                        "notice(2, \"waiting for another process using a.d64\") = 1",
                                        "driver_close()", "uninit() = 0"}));
}

TEST_F(TraceTest, LongTransfersShowTheirFirstBytes) {
    cbm_handle handle = nullptr;
    ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
    const std::string block(200, 'A');
    cbm_raw_write(handle, block.data(), block.size());
    cbm_driver_close(handle);
    const std::vector<std::string> calls = calls_of(read_text(trace_file));
    // init, driver_open, raw_write, driver_close and uninit make five, with the write at index 2.
    // A shorter list must stop the test before it is indexed.
    ASSERT_EQ(calls.size(), 5u);
    std::string hex;
    for (int i = 0; i < 64; ++i)
        hex += " 41";
    // 64 bytes are written out and the other 136 of the 200 only counted. The byte 41 reads as a
    // lower-case a in PETSCII.
    EXPECT_EQ(calls[2], "raw_write(200 bytes" + hex + " \"" + std::string(64, 'a') + "\" +136 more) = 200");
}

TEST_F(TraceTest, FileIsAppendedToNeverTruncated) {
    const std::string earlier = "a line another process wrote\n";
    // The stream is a temporary, so it is closed and its line is in the file before the first
    // session starts.
    std::ofstream(trace_file) << earlier;
    session();
    session();
    const std::string text = read_text(trace_file);
    ASSERT_EQ(text.rfind(earlier, 0), 0u) << "the earlier line was overwritten";
    // Two sessions of 15 calls give 30. The earlier line is cut off first because calls_of would
    // fail on its shape.
    EXPECT_EQ(calls_of(text.substr(earlier.size())).size(), 30u);
}

TEST_F(TraceTest, ProcessesSharingTheFileKeepTheirLinesWhole) {
    // Two processes trace into the file at the same time; every line stays
    // whole and each process finds all of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Parent and child both run this loop, which is what makes their writes overlap.
    for (int i = 0; i < 20; ++i)
        session();
    // The child leaves through _exit so that it does not run the remaining tests or clean up the
    // home its parent still uses. Its failures reach the parent as the exit status.
    if (child == 0)
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    int status = 0;
    // The trace is read only after the child has ended; before that, its lines might be
    // incomplete.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = read_text(trace_file);
    // 20 sessions of 15 calls make 300 lines for each process. Both counts check the shape of all
    // 600.
    EXPECT_EQ(calls_of(text).size(), 20u * 15);
    EXPECT_EQ(calls_of(text, child).size(), 20u * 15);
}

TEST_F(TraceTest, OffWritesNothing) {
    ::unsetenv("VESTRIK_TRACE");
    session();
    EXPECT_FALSE(std::filesystem::exists(trace_file));
    // An empty value and "0" both mean off. The last check makes sure that "0" was not taken for
    // the name of a file to trace into.
    for (const char *off : {"", "0"}) {
        ::setenv("VESTRIK_TRACE", off, 1);
        testing::internal::CaptureStderr();
        session();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << off;
        EXPECT_FALSE(std::filesystem::exists(trace_file));
        EXPECT_FALSE(std::filesystem::exists("0"));
    }
}

// A FIFO nobody reads is turned away at once instead of holding up the
// driver's open until a reader comes.
TEST_F(TraceTest, AFifoWithoutAReaderDoesNotHoldUpTheDriver) {
    const std::filesystem::path fifo = trace_file.parent_path() / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("VESTRIK_TRACE", fifo.c_str(), 1);
    testing::internal::CaptureStderr();
    // Opening a FIFO for writing normally blocks until someone opens it for reading, so the open
    // is timed and has to be done within two seconds.
    const auto started = std::chrono::steady_clock::now();
    cbm_handle handle = nullptr;
    EXPECT_EQ(cbm_driver_open(&handle, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    cbm_driver_close(handle);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("a FIFO without a reader"));
}

// The directory "missing" does not exist, so the trace cannot be opened. The driver must still
// open, and the reason goes to standard error.
TEST_F(TraceTest, UnwritableFileLeavesTheDriverWorking) {
    ::setenv("VESTRIK_TRACE", (trace_file.parent_path() / "missing" / "trace.log").c_str(), 1);
    testing::internal::CaptureStderr();
    cbm_handle handle = nullptr;
    EXPECT_EQ(cbm_driver_open(&handle, 0), 0);
    cbm_driver_close(handle);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("VESTRIK_TRACE: cannot open"));
}

} // namespace

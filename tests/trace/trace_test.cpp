// VESTRIK_TRACE against the recording plugin: one line per call that reaches
// the plugin, with its arguments, bytes in hex and their PETSCII reading,
// and the result; written to a file that is appended to, never truncated.
#include "recorder_fixture.h"
#include "vestrik.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;

std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The call part of each trace line, checked for the time stamp, the process
// id and the duration around it.
std::vector<std::string> calls_of(const std::string &text, pid_t pid = ::getpid()) {
    const std::regex shape(R"(^\d\d:\d\d:\d\d\.\d{6} vestrik\[(\d+)\] (.*) \(\d+\.\d us\)$)");
    std::vector<std::string> calls;
    for (const std::string &line : lines_of(text)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, shape)) << line;
        if (!match.empty() && std::stol(match[1]) == pid)
            calls.push_back(match[2]);
    }
    return calls;
}

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", recorder.path()));
        trace_file = std::filesystem::path(std::getenv("VESTRIK_HOME")) / "trace.log";
        ::setenv("VESTRIK_TRACE", trace_file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VESTRIK_TRACE"); }

    // A short session: a command, the status, a file name, the lines.
    void session() {
        cbm_handle handle = nullptr;
        ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
        cbm_exec_command(handle, 8, "I0", 2);
        const char status[] = "00, OK,00,00\r";
        recorder->queue_read(status, sizeof status - 1);
        char buffer[40] = {};
        cbm_device_status(handle, 8, buffer, sizeof buffer);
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

TEST_F(TraceTest, LongTransfersShowTheirFirstBytes) {
    cbm_handle handle = nullptr;
    ASSERT_EQ(cbm_driver_open(&handle, 0), 0);
    const std::string block(200, 'A');
    cbm_raw_write(handle, block.data(), block.size());
    cbm_driver_close(handle);
    const std::vector<std::string> calls = calls_of(read_text(trace_file));
    ASSERT_EQ(calls.size(), 5u);
    std::string hex;
    for (int i = 0; i < 64; ++i)
        hex += " 41";
    EXPECT_EQ(calls[2], "raw_write(200 bytes" + hex + " \"" + std::string(64, 'a') + "\" +136 more) = 200");
}

TEST_F(TraceTest, FileIsAppendedToNeverTruncated) {
    const std::string earlier = "a line another process wrote\n";
    std::ofstream(trace_file) << earlier;
    session();
    session();
    const std::string text = read_text(trace_file);
    ASSERT_EQ(text.rfind(earlier, 0), 0u) << "the earlier line was overwritten";
    EXPECT_EQ(calls_of(text.substr(earlier.size())).size(), 30u);
}

TEST_F(TraceTest, ProcessesSharingTheFileKeepTheirLinesWhole) {
    // Two processes trace into the file at the same time; every line stays
    // whole and each process finds all of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    for (int i = 0; i < 20; ++i)
        session();
    if (child == 0)
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = read_text(trace_file);
    EXPECT_EQ(calls_of(text).size(), 20u * 15);
    EXPECT_EQ(calls_of(text, child).size(), 20u * 15);
}

TEST_F(TraceTest, OffWritesNothing) {
    ::unsetenv("VESTRIK_TRACE");
    session();
    EXPECT_FALSE(std::filesystem::exists(trace_file));
    ::setenv("VESTRIK_TRACE", "", 1);
    session();
    EXPECT_FALSE(std::filesystem::exists(trace_file));
}

TEST_F(TraceTest, UnwritableFileLeavesTheDriverWorking) {
    ::setenv("VESTRIK_TRACE", (trace_file.parent_path() / "missing" / "trace.log").c_str(), 1);
    testing::internal::CaptureStderr();
    cbm_handle handle = nullptr;
    EXPECT_EQ(cbm_driver_open(&handle, 0), 0);
    cbm_driver_close(handle);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("VESTRIK_TRACE: cannot open"));
}

} // namespace

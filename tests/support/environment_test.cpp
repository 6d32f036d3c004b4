// What the library takes from its surroundings when the program runs with
// raised privileges: no environment variable (a real set-user-ID run), and
// no configuration or plugin library that others than root and the real
// user may change (the checks, with raised privileges pretended).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "as_nobody.h"
#include "recorder_fixture.h"
#include "support/environment.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
using vestrik::support::pretend_raised_privileges;
using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;

using vestrik::test::nobody;

// Runs the probe as nobody with VESTRIK_HOME set; its output.
std::string run_probe(const fs::path &probe) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return "pipe failed";
    // The change to nobody happens in a child because it cannot be undone: the test itself must
    // stay root for the chown and chmod calls that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        // The group goes first, since a process that has given up root may no longer change it.
        // The child leaves by _exit so that it does not run the test program's own exit handlers
        // or flush its buffers twice.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        ::setenv("VESTRIK_HOME", "/someone/elses", 1);
        ::execl(probe.c_str(), probe.c_str(), static_cast<char *>(nullptr));
        ::_exit(4);
    }
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    // Read ends at end of file, which comes only once every write end is closed. That is why the
    // parent closes its own copy first; otherwise this loop would wait forever.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    // Collected only to reap the child. A probe that never started shows up as empty output, which
    // matches neither expected line.
    int status = 0;
    ::waitpid(child, &status, 0);
    return output;
}

// A real set-user-ID run: the kernel marks it, and VESTRIK_HOME (which the
// user who starts it controls) no longer chooses the configuration.
TEST(RaisedPrivileges, ASetUserIdProgramReadsNoEnvironment) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-user-ID program and run it as another user";
    std::string pattern = (fs::temp_directory_path() / "vestrik-setuid-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Read after mkdtemp, which puts the real name in place of the X's. It makes the directory for
    // its owner alone, so without the wider mode nobody could not reach the probe.
    const fs::path directory = pattern;
    ::chmod(directory.c_str(), 0755);
    const fs::path probe = directory / "probe";
    fs::copy_file(PRIVILEGED_PROBE, probe);
    // The set-user-ID bit raises the program to the file's owner, so that must be root. The owner
    // is set before the mode because chown may clear the bit.
    ASSERT_EQ(::chown(probe.c_str(), 0, 0), 0);
    // Without the set-user-ID bit the variable counts, as for anyone.
    ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);
    // Shows that the probe does follow VESTRIK_HOME, so the other answer below is due to the bit
    // alone.
    EXPECT_EQ(run_probe(probe), "0 /someone/elses/etc/vestrik.conf\n");
    ASSERT_EQ(::chmod(probe.c_str(), 04755), 0);
    const std::string output = run_probe(probe);
    // Removed before the skip, which leaves the test at once and would leave a set-user-ID root
    // program behind.
    fs::remove_all(directory);
    // Only a leading "0 " skips. Empty output from a probe that failed to run goes on to the
    // comparison and fails there.
    if (output.rfind("0 ", 0) == 0)
        GTEST_SKIP() << "the file system ignores set-user-ID bits here (nosuid)";
    EXPECT_EQ(output, "1 " VESTRIK_DEFAULT_CONFIGURATION "\n");
}

// Starts each test with a configuration that names the recorder as default plugin, and with the
// pretence switched on. The mode is set by hand so that the umask of whoever runs the tests does
// not matter.
class PretendedPrivileges : public ::testing::Test {
protected:
    void SetUp() override {
        home_.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", recorder_.path()));
        ::chmod(home_.configuration_path().c_str(), 0644);
        pretend_raised_privileges(true);
    }
    void TearDown() override {
        // The pretence outlives the fixture object, so it is taken back here, where a failed
        // assertion in the test cannot skip it.
        pretend_raised_privileges(false);
        // A found address is taken as the sign that the recorder is still loaded, as after the
        // last open of the test below.
        if (cbm_get_plugin_function_address("recorder_control") != nullptr)
            cbm_driver_close(handle_);
    }
    fs::path etc() const { return home_.configuration_path().parent_path(); }

    TemporaryHome home_;
    Recorder recorder_{"recorder_full"};
    cbm_handle handle_ = nullptr;
};

TEST_F(PretendedPrivileges, OnlyFilesNobodyElseMayChangeAreUsed) {
    const fs::path conf = home_.configuration_path();
    // Each row spoils one thing and mends it again, so the next starts from a configuration that
    // is accepted.
    const struct {
        const char *what;
        bool needs_root; // to give a file away
        std::function<void()> spoil;
        std::function<void()> mend;
        const char *why; // nullptr: used
    } cases[] = {
        {"a configuration only its owner writes", false, [] {}, [] {}, nullptr},
        {"a configuration anyone may write", false, [&] { ::chmod(conf.c_str(), 0666); },
         [&] { ::chmod(conf.c_str(), 0644); }, "may be written by anyone"},
        {"a configuration its group may write", true,
         [&] {
             (void)::chown(conf.c_str(), 0, nobody);
             ::chmod(conf.c_str(), 0664);
         },
         [&] { ::chmod(conf.c_str(), 0644); }, "may be written by its group"},
        {"a configuration owned by another user", true, [&] { (void)::chown(conf.c_str(), nobody, nobody); },
         [&] { (void)::chown(conf.c_str(), 0, 0); }, "is owned by another user"},
        {"a directory above it anyone may write", false, [&] { ::chmod(etc().c_str(), 0777); },
         [&] { ::chmod(etc().c_str(), 0755); }, "lies in a directory anyone may write"},
        {"a library anyone may write", false,
         [&] {
             // A copy beside the configuration is made writable, so the recorder that the other
             // rows load keeps its mode.
             fs::copy_file(recorder_.path(), etc() / "rec.so", fs::copy_options::overwrite_existing);
             ::chmod((etc() / "rec.so").c_str(), 0666);
             home_.write_configuration("[plugins]\ndefault=rec\n[rec]\nlocation=rec.so\n");
         },
         [&] { home_.write_configuration("[plugins]\ndefault=rec\n" + plugin_section("rec", recorder_.path())); },
         "may be written by anyone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0)
            continue;
        c.spoil();
        const int opened = cbm_driver_open(&handle_, 0);
        char why[512];
        // Asked before the close and the mending, so that the answer belongs to this row's open.
        const int code = vestrik_driver_error(why, sizeof why);
        if (opened == 0)
            cbm_driver_close(handle_);
        c.mend();
        if (c.why == nullptr) {
            EXPECT_EQ(opened, 0) << why;
        } else {
            EXPECT_EQ(opened, 1);
            // The code is the same for every refusal; only the text below tells which check
            // refused.
            EXPECT_EQ(code, VESTRIK_DRIVER_UNTRUSTED);
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        }
    }
    // Without raised privileges the same file is used.
    pretend_raised_privileges(false);
    ::chmod(conf.c_str(), 0666);
    // The mode that the second row saw refused now opens, so the refusal hangs on the privileges.
    // TearDown closes this driver.
    EXPECT_EQ(cbm_driver_open(&handle_, 0), 0);
}

} // namespace

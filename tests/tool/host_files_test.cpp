// What the tool does to the host files it writes and reads: devices, pipes
// and links at the output path, paths that cannot take the output, one exit
// status for host-file failures, full standard output, and endless input.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::tool::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int exit_host_file = 4;

std::string text_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files left beside the output while the tool wrote it.
std::vector<std::string> leftovers(const fs::path &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().find(".vestrik-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// Each command that writes a file; the output path goes last.
struct Writer {
    std::vector<std::string> args;
};

std::vector<Writer> writers() {
    return {
        {{"read", "8", "hello"}},      {{"memread", "8", "0xff40", "2"}}, {{"petscii", "text.txt"}},
        {{"ascii", "text.txt"}},       {{"gcr", "encode", "text.txt"}},   {{"imgread", "8"}},
    };
}

class HostFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(home.run({"format", "8", "host files,hf"}).status, 0);
        write_bytes(home.file("hello.prg"), Bytes(700, 0x41));
        ASSERT_EQ(home.run({"write", "8", "hello.prg"}).status, 0);
        write_bytes(home.file("text.txt"), Bytes{'h', 'i', '\n'});
    }

    // Runs script with sh in the home, $VESTRIK as the tool; the exit
    // status, with standard error in shell.err.
    int shell(const std::string &script) const {
        std::string err;
        const int status = home.shell(script, &err);
        write_bytes(home.file("shell.err"), Bytes(err.begin(), err.end()));
        return status;
    }

    // What the writer puts into a regular file of its own.
    Bytes reference(const Writer &writer) const {
        std::vector<std::string> args = writer.args;
        args.push_back("reference.out");
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        Bytes content = read_bytes(home.file("reference.out"));
        EXPECT_FALSE(content.empty());
        return content;
    }

    ToolHome home;
};

TEST_F(HostFilesTest, DevicesAreWrittenThroughNeverReplaced) {
    for (const Writer &writer : writers()) {
        std::vector<std::string> args = writer.args;
        args.push_back("/dev/null");
        const ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        struct stat info {};
        ASSERT_EQ(::stat("/dev/null", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << args[0] << " replaced /dev/null";
    }
    // /dev/stdout goes through the descriptor the caller set up.
    const ToolRun run = home.run({"petscii", "text.txt", "/dev/stdout"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HI\r");
}

TEST_F(HostFilesTest, APipeAtThePathReceivesTheOutput) {
    for (const Writer &writer : writers()) {
        const fs::path fifo = home.file("pipe");
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto reader = std::async(std::launch::async, [&fifo] { return text_of(fifo); });
        std::vector<std::string> args = writer.args;
        args.push_back(fifo.string());
        const ToolRun run = home.run(args);
        const std::string received = reader.get();
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        EXPECT_TRUE(fs::is_fifo(fifo)) << args[0] << " replaced the pipe";
        EXPECT_EQ(Bytes(received.begin(), received.end()), reference(writer)) << args[0];
    }
}

TEST_F(HostFilesTest, ALinkIsFollowedAndStays) {
    fs::create_directories(home.file("real"));
    for (const bool dangling : {false, true})
        for (const Writer &writer : writers()) {
            const fs::path target = home.file("real/target");
            const fs::path link = home.file("link");
            fs::remove(target);
            fs::remove(link);
            if (!dangling)
                write_bytes(target, Bytes{'o', 'l', 'd'});
            fs::create_symlink("real/target", link);
            std::vector<std::string> args = writer.args;
            args.push_back("link");
            const ToolRun run = home.run(args);
            EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
            EXPECT_TRUE(fs::is_symlink(link)) << args[0] << " replaced the link";
            EXPECT_EQ(read_bytes(target), reference(writer)) << args[0];
            EXPECT_THAT(leftovers(home.file("real")), ::testing::IsEmpty());
        }
}

TEST_F(HostFilesTest, ARegularFileIsReplacedWholeWithItsMode) {
    write_bytes(home.file("out.prg"), Bytes{'o', 'l', 'd'});
    fs::permissions(home.file("out.prg"), fs::perms::owner_read | fs::perms::owner_write);
    const ToolRun run = home.run({"read", "8", "hello", "out.prg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(home.file("out.prg")), Bytes(700, 0x41));
    EXPECT_EQ(fs::status(home.file("out.prg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(leftovers(home.path()), ::testing::IsEmpty());
    // A failure on the drive leaves the old content and no temporary file.
    const ToolRun missing = home.run({"read", "8", "nothing", "out.prg", "--type", "prg"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(read_bytes(home.file("out.prg")), Bytes(700, 0x41));
    EXPECT_THAT(leftovers(home.path()), ::testing::IsEmpty());
}

TEST_F(HostFilesTest, UnusablePathsAreFoundBeforeAnyBusTraffic) {
    fs::create_directories(home.file("adir"));
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    };
    const Case cases[] = {
        {{"-v", "read", "8", "hello", "/nonexistent/x"}, "/nonexistent/x: No such file or directory"},
        {{"-v", "read", "8", "hello", "adir"}, "adir: Is a directory"},
        {{"-v", "imgread", "8", "/nonexistent/x.d64"}, "/nonexistent/x.d64: No such file or directory"},
        {{"-v", "memread", "8", "0", "16", "/nonexistent/m"}, "/nonexistent/m: No such file or directory"},
        {{"petscii", "text.txt", "/nonexistent/p"}, "/nonexistent/p: No such file or directory"},
        {{"gcr", "decode", "text.txt", "adir"}, "adir: Is a directory"},
        // Input files share the status.
        {{"-v", "write", "8", "missing.prg"}, "cannot read missing.prg: No such file or directory"},
        {{"-v", "imgwrite", "8", "missing.d64"}, "cannot read missing.d64: No such file or directory"},
        {{"-v", "memwrite", "8", "0", "adir"}, "cannot read adir: Is a directory"},
    };
    for (const Case &c : cases) {
        const ToolRun run = home.run(c.args);
        EXPECT_EQ(run.status, exit_host_file) << c.args[1] << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.reason)) << c.args[1];
        EXPECT_THAT(run.err, Not(HasSubstr("bus:"))) << c.args[1] << " moved something on the bus first";
    }
    EXPECT_THAT(leftovers(home.path()), ::testing::IsEmpty());
}

// /dev/stdout and /dev/fd/N write through the caller's descriptor, with its
// offset and append mode, as redirection set them up.
TEST_F(HostFilesTest, DescriptorNamesAppendWhereTheCallerAppends) {
    write_bytes(home.file("log"), Bytes{'o', 'l', 'd', '\n'});
    EXPECT_EQ(shell("$VESTRIK petscii text.txt /dev/stdout >> log && $VESTRIK petscii text.txt /dev/fd/3 3>> log"),
              0);
    EXPECT_EQ(read_bytes(home.file("log")), (Bytes{'o', 'l', 'd', '\n', 'H', 'I', '\r', 'H', 'I', '\r'}));
}

// The codecs work in pieces; a CR LF pair split between two of them is still
// one line end.
TEST_F(HostFilesTest, StreamedTextKeepsLineEndsAcrossPieces) {
    for (const size_t split : {16383u, 16384u, 65535u}) {
        std::string text(split, 'a');
        text += "\r\nb\r";
        write_bytes(home.file("long.txt"), Bytes(text.begin(), text.end()));
        const ToolRun run = home.run({"petscii", "long.txt", "long.seq"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes converted = read_bytes(home.file("long.seq"));
        Bytes expected(split, 'A');
        expected.insert(expected.end(), {'\r', 'B', '\r'});
        EXPECT_EQ(converted, expected) << split;
    }
}

// The rename that puts a file in place is durable only once its directory
// is synced: watched with strace, where it is installed.
TEST_F(HostFilesTest, RenamesAreFollowedByADirectorySync) {
    if (std::system("command -v strace > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    write_bytes(home.file("t.conf"), Bytes{'[', 's', ']', '\n'});
    for (const std::string command : {"$VESTRIK read 8 hello out.prg", "$VESTRIK config --file t.conf set s a 2",
                                      "$VESTRIK petscii text.txt out.seq"}) {
        // The leak checker cannot run under a tracer.
        ASSERT_EQ(shell("ASAN_OPTIONS=detect_leaks=0 strace -f -o trace -e trace=openat,fsync,rename,renameat,renameat2 " +
                        command),
                  0)
            << command << ": " << text_of(home.file("shell.err"));
        std::istringstream trace(text_of(home.file("trace")));
        bool renamed = false;
        std::string directory_fd;
        bool synced = false;
        for (std::string line; std::getline(trace, line);) {
            if (line.find("rename") != std::string::npos && line.find("= 0") != std::string::npos)
                renamed = true;
            else if (renamed && line.find("O_DIRECTORY") != std::string::npos && line.find(") = ") != std::string::npos)
                directory_fd = line.substr(line.rfind(") = ") + 4);
            else if (!directory_fd.empty() && line.find("fsync(" + directory_fd + ")") != std::string::npos)
                synced = true;
        }
        EXPECT_TRUE(renamed && synced) << command << "\n" << text_of(home.file("trace"));
    }
}

TEST_F(HostFilesTest, AFullStandardOutputIsReported) {
    for (const std::string command : {"$VESTRIK dir 8", "$VESTRIK status 8", "$VESTRIK config list",
                                      "$VESTRIK read 8 hello -", "$VESTRIK petscii text.txt"}) {
        EXPECT_EQ(shell(command + " > /dev/full"), exit_host_file) << command;
        EXPECT_THAT(text_of(home.file("shell.err")), HasSubstr("No space left on device")) << command;
    }
}

// Outputs as cp and a shell's redirection treat them: a file the user may
// not write is refused, a writable file in a directory that takes no new
// file is written in place with a note, and so is a file with other hard
// links, which keep seeing it. The permission cases run as the user nobody
// (as root, cp writes every file).
TEST_F(HostFilesTest, OutputsAreWrittenAsCpWritesThem) {
    const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!as_user.empty() && std::system("command -v setpriv > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv is not installed";
    fs::permissions(home.path(), fs::perms::all);
    fs::create_directories(home.file("closed"));
    write_bytes(home.file("rof"), Bytes{'o', 'l', 'd'});
    write_bytes(home.file("closed/inside"), Bytes{'o', 'l', 'd'});
    if (!as_user.empty()) {
        for (const char *name : {"rof", "closed", "closed/inside"}) {
            ASSERT_EQ(::chown(home.file(name).c_str(), 65534, 65534), 0) << name;
        }
    }
    fs::permissions(home.file("rof"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(home.file("closed"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(home.file("text.txt"), fs::perms::all);
    // As nobody the tool runs from a copy in the home: the build tree may
    // be where others cannot reach it (in a directory closed to them).
    std::string tool = "$VESTRIK";
    if (!as_user.empty()) {
        fs::create_directories(home.file("bin"));
        fs::copy_file(ToolHome::tool(), home.file("bin/vestrik"));
        fs::copy_file(fs::canonical(test_build_dir() + "/lib/libvestrik.so.0"), home.file("bin/libvestrik.so.0"));
        fs::permissions(home.file("bin"), fs::perms::all);
        tool = "env LD_LIBRARY_PATH=" + home.file("bin").string() + " " + home.file("bin/vestrik").string();
    }

    EXPECT_EQ(shell(as_user + tool + " petscii text.txt rof"), exit_host_file);
    EXPECT_THAT(text_of(home.file("shell.err")), HasSubstr("cannot write rof: Permission denied"));
    EXPECT_EQ(text_of(home.file("rof")), "old");

    EXPECT_EQ(shell(as_user + tool + " petscii text.txt closed/inside"), 0) << text_of(home.file("shell.err"));
    EXPECT_THAT(text_of(home.file("shell.err")),
                HasSubstr("note: closed/inside is written in place (its directory takes no new file beside it)"));
    EXPECT_EQ(text_of(home.file("closed/inside")), "HI\r");

    write_bytes(home.file("linked"), Bytes{'o', 'l', 'd'});
    fs::create_hard_link(home.file("linked"), home.file("other name"));
    EXPECT_EQ(shell("$VESTRIK petscii text.txt linked"), 0) << text_of(home.file("shell.err"));
    EXPECT_THAT(text_of(home.file("shell.err")), HasSubstr("it has other hard links, which keep seeing the same file"));
    EXPECT_EQ(text_of(home.file("other name")), "HI\r");
    EXPECT_EQ(fs::hard_link_count(home.file("linked")), 2u);
    fs::permissions(home.file("closed"), fs::perms::all);
}

// An endless input either ends with a message (write, memwrite) or streams
// through (the codecs), in bounded memory: under the memory limit, a tool
// that read all its input first dies of it.
TEST_F(HostFilesTest, EndlessInputRunsInBoundedMemory) {
    const std::string limit = memory_limit();
    EXPECT_EQ(shell(limit + "$VESTRIK write 8 /dev/zero big < /dev/null"), 2);
    EXPECT_THAT(text_of(home.file("shell.err")), HasSubstr("holds more than the largest disk holds"));
    EXPECT_EQ(shell(limit + "$VESTRIK memwrite 8 0xff00 - < /dev/zero"), 2);
    EXPECT_THAT(text_of(home.file("shell.err")), HasSubstr("the 256 bytes from $ff00 to $ffff"));
    EXPECT_EQ(shell(limit + "$VESTRIK memwrite 8 0 /dev/zero"), 2);
    // Endless valid GCR for the decoder: 0x55 makes the codes of 0 and f.
    for (const std::string codec : {"$VESTRIK petscii < /dev/zero", "$VESTRIK ascii < /dev/zero",
                                    "$VESTRIK gcr encode < /dev/zero",
                                    "tr \"\\000\" U < /dev/zero | $VESTRIK gcr decode"}) {
        // 40 MB through, then the reader stops; the tool ends on the broken pipe.
        EXPECT_EQ(shell(limit + codec + " | head -c 40000000 | wc -c > count"), 0);
        EXPECT_EQ(text_of(home.file("count")), "40000000\n") << codec << ": " << text_of(home.file("shell.err"));
    }
    // The disk holds nothing of the refused write.
    const ToolRun dir = home.run({"dir", "8"});
    EXPECT_THAT(dir.out, Not(HasSubstr("big")));
}

} // namespace
} // namespace vestrik::tool::testing

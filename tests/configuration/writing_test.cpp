/*
 * Follows a handle back to its file: a test opens a file, usually changes one value, flushes or
 * closes, and compares the bytes on disk. Both flush and close write a changed handle and return 0
 * or 1, with errno giving the reason for a failure. The tests also look at what surrounds the
 * file, such as leftover temporaries, links, owner and mode. Some alter state of the whole
 * process, such as the file size limit or the current directory, and have to restore it before
 * later tests run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "as_nobody.h"
#include "configuration/configuration.h"
#include "store_fixture.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;

// An empty written field saves repeating the content in cases that must come back unchanged. The
// name is used as the test's name, so it must be unique and without spaces.
struct RoundTrip {
    const char *name;
    std::string content;
    std::string written; // "" in a case with content means: the same bytes
    // Shown by name in test output.
    friend void PrintTo(const RoundTrip &c, std::ostream *out) { *out << c.name; }
};

class WriteBackTest : public StoreTest, public ::testing::WithParamInterface<RoundTrip> {};

// Written back as it was read, whatever the lines hold, with the few changes
// the format makes: a line of white space alone becomes empty, header text
// after the last "]" is dropped and a missing "]" added, a last line gets its LF.
TEST_P(WriteBackTest, ReproducesTheFile) {
    const RoundTrip &trip = GetParam();
    const std::string expected = trip.written.empty() ? trip.content : trip.written;
    Handle handle{open_with(trip.content)};
    ASSERT_TRUE(handle);
    // Set by hand because a handle that was only read writes nothing. This forces the records out
    // without altering any of them.
    handle->changed = true;
    ASSERT_EQ(vestrik_configuration_flush(handle.get()), 0);
    EXPECT_EQ(read_file(path), expected);
    // Writing back again never grows the file.
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    // The flag outlives the flush, so the close has written a second time. For "a=1" both passes
    // must give "a=1\n"; an LF added on each write would show here.
    EXPECT_EQ(read_file(path), expected);
    EXPECT_FALSE(exists(path + ".tmp"));
}

// The header cases follow from how the lines are read. "[a#b]" is the name "a" with the comment
// "#b]", so the added bracket lands before the hash: "[a]#b]". " []" starts with a space and is
// therefore an entry, kept as it stands. The two long cases carry pieces of 70000 and 300000
// characters, so that text too large for one buffer is written whole and in order.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteBackTest,
    ::testing::Values(
        RoundTrip{"FinalLineFeed", "a=1\n", ""},
        RoundTrip{"NoFinalLineFeed", "a=1", "a=1\n"},
        RoundTrip{"EmptyFile", "", ""},
        RoundTrip{"BlankLinesKept", "\n\na=1\n\n\n[s]\n\n", ""},
        RoundTrip{"CommentsEverywhere", "# top\n[s] # header\n#c\na=1 # note\nb=2#x\n  # indented\n",
                  ""},
        RoundTrip{"CarriageReturnLineFeed", "# c\r\n[s]\r\na=1\r\nb = 2 # x\r\n", ""},
        RoundTrip{"TrailingWhiteSpace", "a=1 \t \n[s]  \nplain text  \n", ""},
        RoundTrip{"DuplicateNames", "[s]\nk=1\nk=1\n[s]\nk=2\n", ""},
        RoundTrip{"NoTrimmingAroundEquals", "  a = 1 \n=\n", ""},
        RoundTrip{"WhiteSpaceOnlyLine", "a=1\n \t \n\r\n", "a=1\n\n\n"},
        RoundTrip{"HeaderForms", "[a]b] x\n[sec\n[a#b]\n []\n", "[a]b]\n[sec]\n[a]#b]\n []\n"},
        RoundTrip{"LeadingEqualsKept", "=v\n= \n=[x\n", ""},
        RoundTrip{"LongLines", "[s]\nk=" + std::string(600, 'x') + " #" + std::string(70000, 'c') +
                                   "\n",
                  ""},
        RoundTrip{"PieceLongerThanWriteBuffer",
                  "a=1\n[s]\nk=" + std::string(300000, 'v') + "\nz=2\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A larger file mixing every kind of line, kept byte for byte.
TEST_F(StoreTest, GoldenFileWrittenBackByteForByte) {
    const std::string input = read_file(VESTRIK_GOLDEN_DIR "/mixed.conf");
    // An empty input would leave none of the mixed lines to check, so the test stops here.
    ASSERT_FALSE(input.empty());
    Handle handle{open_with(input)};
    ASSERT_TRUE(handle);
    // One value is set through the public call, which marks the handle as changed; the result is
    // therefore compared with a file of its own and not with the input.
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "plugins", "default", "xa1541"), 0);
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), read_file(VESTRIK_GOLDEN_DIR "/mixed.expected"));
}

TEST_F(StoreTest, UnchangedHandleWritesNothing) {
    Handle handle{open_with("a=1\n")};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 0);
    // Text from outside serves as a marker: if the flush wrote anything, this line would be gone.
    write_file(path, "changed elsewhere\n");
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 0);
    EXPECT_EQ(read_file(path), "changed elsewhere\n");
    // With nothing to write, a missing file is no error, and the close must not create it again.
    std::filesystem::remove(path);
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_EQ(vestrik_configuration_flush(nullptr), 0);
    EXPECT_EQ(vestrik_configuration_close(nullptr), 0);
}

TEST_F(StoreTest, EveryFlushOfAChangedHandleWritesAgain) {
    Handle handle{open_with("[s]\na=1\n")};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    ASSERT_EQ(vestrik_configuration_flush(handle.get()), 0);
    EXPECT_EQ(read_file(path), "[s]\na=2\n");
    // Overwritten by the close although nothing was set since the flush: a changed handle stays
    // changed, and its records win over an edit made from outside.
    write_file(path, "changed elsewhere\n");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), "[s]\na=2\n");
}

TEST_F(StoreTest, FileDeletedMeanwhileIsNotBroughtBack) {
    Handle handle{open_with("[s]\na=1\n")};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 1);
    EXPECT_FALSE(exists(path));
    // The new text is not lost: it stays under the temporary name, while the missing file itself
    // is not recreated.
    EXPECT_EQ(read_file(path + ".tmp"), "[s]\na=2\n");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
}

// Each failure leaves the file as it was, leaves no temporary file behind
// and says why in errno.
TEST_F(StoreTest, FailedWriteBackLeavesTheFileAlone) {
    // Calling spoil brings about the failure and mend undoes it. Both act on the whole process, so
    // they must be called as a pair.
    struct Case {
        const char *name;
        int error;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    // A limit on file sizes fails the writes, for root as for anyone.
    const rlimit unlimited = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        return limit;
    }();
    const Case cases[] = {
        {"writes fail", EFBIG,
         [] {
             // By default this signal ends the process when a write passes the limit. Ignored, it
             // lets the write fail with EFBIG instead.
             std::signal(SIGXFSZ, SIG_IGN);
             // The text to write, "[s]\na=2\n", is 8 bytes long and cannot fit into 4. The hard
             // limit stays unlimited so that the soft one can be raised again without privilege.
             const rlimit tiny{4, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &tiny);
         },
         [&unlimited] {
             ::setrlimit(RLIMIT_FSIZE, &unlimited);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle{open_with("[s]\na=1\n")};
        ASSERT_TRUE(handle);
        ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
        c.spoil();
        errno = 0;
        const int flushed = vestrik_configuration_flush(handle.get());
        // Saved right after the call, since the close and the checks further down may set errno
        // themselves.
        const int error = errno;
        errno = 0;
        // The close tries the write again under the same limit and must report the same error, not
        // take the earlier failure as settled.
        const int closed = vestrik_configuration_close(handle.release());
        const int close_error = errno;
        // Lifted before the first check, so that output from a failing one does not run into the
        // size limit too.
        c.mend();
        EXPECT_EQ(flushed, 1);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(close_error, c.error) << std::strerror(close_error);
        EXPECT_EQ(read_file(path), "[s]\na=1\n");
        // The whole directory is searched because a leftover could bear a name other than the one
        // ending in ".tmp".
        for (const auto &entry : std::filesystem::directory_iterator(directory))
            EXPECT_EQ(entry.path().filename(), "test.conf") << "left behind";
    }
}

// A temporary file name no other writer uses: what a crash left, or a link
// someone put at the old fixed name, neither blocks the flush nor is written
// through.
TEST_F(StoreTest, StaleOrPlantedTemporaryNeitherBlocksNorIsFollowed) {
    const std::string victim = directory + "/victim";
    // The three plants are a directory, which cannot be opened for writing, a stale file, and a
    // link leading to the victim.
    const std::function<void(const std::string &)> plants[] = {
        [](const std::string &p) { std::filesystem::create_directory(p + ".tmp"); },
        [](const std::string &p) { write_file(p + ".tmp", "stale half of a killed flush"); },
        [&victim](const std::string &p) { std::filesystem::create_symlink(victim, p + ".tmp"); },
    };
    for (const auto &plant : plants) {
        write_file(victim, "not yours");
        Handle handle{open_with("[s]\na=1\n")};
        ASSERT_TRUE(handle);
        ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
        // Planted after the open and before the close, so that the obstacle is in place when the
        // write starts.
        plant(path);
        EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
        EXPECT_EQ(read_file(path), "[s]\na=2\n");
        EXPECT_EQ(read_file(victim), "not yours");
        // One of the plants is a directory, hence remove_all(); for a link it removes the link and
        // not the victim.
        std::filesystem::remove_all(path + ".tmp");
    }
}

// A configuration that is a link is changed where it lives; the link stays.
TEST_F(StoreTest, ALinkedFileIsUpdatedAtItsTarget) {
    std::filesystem::create_directories(directory + "/real");
    write_file(directory + "/real/vestrik.conf", "[s]\na=1\n");
    // The target is relative to the directory of the link, not to the current one, so it must be
    // resolved from there.
    std::filesystem::create_symlink("real/vestrik.conf", path);
    Handle handle{vestrik_configuration_open(path.c_str())};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    // A rename onto path itself would have put a plain file in place of the link and left the old
    // text at the target.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_file(directory + "/real/vestrik.conf"), "[s]\na=2\n");
    // One entry means that the target is alone in its directory and no temporary file stayed
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory + "/real"),
                            std::filesystem::directory_iterator()),
              1);
}

// Two processes flushing one file over and over: the file always holds one
// writer's complete content, and every flush reports success.
TEST_F(StoreTest, ConcurrentFlushesNeverMix) {
    // Contents of different lengths, so that a mix shows in the size too.
    const auto content = [](char letter, int lines) {
        std::string text = "[s]\n";
        for (int i = 0; i < lines; ++i)
            text += "k" + std::to_string(i) + "=" + std::string(40, letter) + "\n";
        return text;
    };
    // The lines are 44, 45 or 46 bytes long as the number grows from one digit to three, which
    // makes 13694 bytes for the first text and 9094 for the second.
    const std::string contents[2] = {content('a', 300), content('b', 200)};
    // The file starts out as one writer's complete text, so reads made before the first flush
    // count as whole too.
    write_file(path, contents[0]);
    constexpr int flushes = 50;
    pid_t children[2];
    for (int writer = 0; writer < 2; ++writer) {
        // The child must leave through _exit(): a normal return would run the rest of the test and
        // the fixture's cleanup a second time, on files the parent still uses.
        children[writer] = ::fork();
        ASSERT_GE(children[writer], 0);
        if (children[writer] == 0) {
            const std::string own = contents[writer];
            for (int i = 0; i < flushes; ++i) {
                // Opened anew in each round, so the handle may hold either writer's text,
                // whichever was put in place last.
                configuration_handle handle = vestrik_configuration_open(path.c_str());
                if (handle == nullptr)
                    ::_exit(3);
                // Replace every line by the writer's own.
                for (int line = 0; line < 300; ++line)
                    vestrik_configuration_entry_remove(handle, "s", ("k" + std::to_string(line)).c_str());
                // All 300 possible keys were removed first, as the text just read may be the
                // longer one. Writer 1 then sets 200, and without that removal k200 to k299 would
                // survive with the other letter.
                for (int line = 0; line < (writer == 0 ? 300 : 200); ++line)
                    vestrik_configuration_set_data(handle, "s", ("k" + std::to_string(line)).c_str(),
                                                   std::string(40, writer == 0 ? 'a' : 'b').c_str());
                if (vestrik_configuration_close(handle) != 0)
                    ::_exit(4);
            }
            ::_exit(0);
        }
    }
    int torn = 0;
    for (int reads = 0; reads < 2000; ++reads) {
        const std::string now = read_file(path);
        // A written-back file gains nothing but the lines of its writer;
        // every line is one writer's, and all lines are of one writer.
        const bool all_a = now.find('b') == std::string::npos;
        const bool all_b = now.find('a') == std::string::npos;
        // The letters a and b occur in the values alone, not in "[s]" or the keys, so one search
        // tells the writers apart. An empty file holds neither letter and would pass for both; the
        // size test counts it as torn and also keeps back() from being called on an empty string.
        const bool whole = now.size() >= 4 && now.compare(0, 4, "[s]\n") == 0 && now.back() == '\n';
        torn += (all_a || all_b) && whole ? 0 : 1;
    }
    for (const pid_t child : children) {
        int status = 0;
        // Both children are waited for before the last read, so that no writer is still at work on
        // the file.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a flush failed";
    }
    EXPECT_EQ(torn, 0);
    const std::string last = read_file(path);
    EXPECT_TRUE(last.find('b') == std::string::npos || last.find('a') == std::string::npos);
}

TEST_F(StoreTest, FailedRenameKeepsTheTemporaryFile) {
    Handle handle{open_with("[s]\na=1\n")};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    std::filesystem::remove(path);
    // A rename cannot put a file over a directory, so the new text gets written but the last step
    // fails.
    std::filesystem::create_directories(path + "/occupied");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
    // Unlike after a failed write, the temporary file is complete here and is the one place where
    // the change survives.
    EXPECT_EQ(read_file(path + ".tmp"), "[s]\na=2\n");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(StoreTest, WriteBackKeepsOwnerAndPermissions) {
    write_file(path, "[s]\na=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Only root may give a file away; otherwise the owner is ours anyway.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    // Root takes an id other than its own, so that a replacement file left with the writer's owner
    // or group would be noticed.
    const gid_t group = ::geteuid() == 0 ? 4321 : ::getegid();
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    // Opened directly, since the file with its mode and owner has already been prepared above.
    Handle handle{vestrik_configuration_open(path.c_str())};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "secret"), 0);
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the bits for the file type and keeps the permissions with the set-id and
    // sticky bits. A new file left at a usual default such as 0644 would fail here and expose the
    // value to others.
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
}

// The file is written as cp would write it: refused without write
// permission (for a user; root may), written in place where it has other
// hard links (which keep seeing it) or its directory takes no new file.
TEST_F(StoreTest, WriteBackTreatsTheFileAsCpDoes) {
    using vestrik::test::nobody;
    // Here as_user runs the write as another user, make prepares the file, and changed tells
    // whether the new value must have arrived.
    struct Case {
        const char *name;
        bool as_user;
        std::function<void(const std::string &)> make;
        int result;
        int error;
        bool changed;
    };
    // The second case depends on who runs the tests: root may write a 0444 file, anyone else gets
    // EACCES and the old text stays. In the last case the directory admits no new file, so no
    // temporary can be made, but mode 0666 lets the file be written in place.
    const Case cases[] = {
        {"a read-only file, for a user", true,
         [](const std::string &p) {
             ::chown(p.c_str(), nobody, nobody);
             ::chmod(p.c_str(), 0444);
         },
         1, EACCES, false},
        {"a read-only file, for root", false, [](const std::string &p) { ::chmod(p.c_str(), 0444); },
         ::geteuid() == 0 ? 0 : 1, ::geteuid() == 0 ? 0 : EACCES, ::geteuid() == 0},
        {"a file with another hard link", false,
         [](const std::string &p) { std::filesystem::create_hard_link(p, p + ".other"); }, 0, 0, true},
        {"a writable file in a closed directory, for a user", true,
         [this](const std::string &p) {
             ::chmod(p.c_str(), 0666);
             ::chmod(directory.c_str(), 0755);
         },
         0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changing to another user takes root, so these cases are passed over otherwise.
        if (c.as_user && ::geteuid() != 0)
            continue;
        ::chmod(directory.c_str(), 0777);
        // Removed and not merely rewritten, so that mode, owner and hard links from the previous
        // case do not carry over.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".other");
        write_file(path, "[s]\na=1\n");
        c.make(path);
        // The open is part of the function, so reading too happens with the rights of the user it
        // runs as. One number carries the outcome: 0 for success, otherwise errno from the close.
        const auto flush = [this] {
            configuration_handle handle = vestrik_configuration_open(path.c_str());
            // A failed open or set gives 255, which matches none of the expected errors and so
            // cannot pass for a refused write.
            if (handle == nullptr || vestrik_configuration_set_data(handle, "s", "a", "2") != 0)
                return 255;
            errno = 0;
            const int result = vestrik_configuration_close(handle);
            return result == 0 ? 0 : errno;
        };
        const int error = c.as_user ? vestrik::test::as_nobody(flush) : flush();
        ::chmod(directory.c_str(), 0777);
        EXPECT_EQ(error != 0 ? 1 : 0, c.result);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_EQ(read_file(path), c.changed ? "[s]\na=2\n" : "[s]\na=1\n");
        if (std::filesystem::exists(path + ".other")) {
            // Replacing the file by rename would give path a new inode and leave "a=1" under the
            // other name.
            EXPECT_EQ(read_file(path + ".other"), read_file(path)) << "the link was broken";
        }
        for (const auto &entry : std::filesystem::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "test.conf" || name == "test.conf.other") << "left behind: " << name;
        }
    }
}

// A bare file name is read and replaced in the current directory.
TEST_F(StoreTest, WriteBackOfARelativePath) {
    write_file(path, "[s]\na=1\n");
    const auto previous = std::filesystem::current_path();
    // The current directory belongs to the process, so the close has to come before it is set
    // back: the handle was opened with a name that means this file only from here.
    std::filesystem::current_path(directory);
    Handle handle{vestrik_configuration_open("test.conf")};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(read_file(path), "[s]\na=2\n");
}

} // namespace
} // namespace vestrik::testing

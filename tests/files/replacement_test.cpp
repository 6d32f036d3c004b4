// The safe overwrite of a file: every case of its contract (links, hard
// links, permissions as cp treats them, directories that take no new file),
// what a failure or a kill leaves, and the removal of what dead writers left.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "as_nobody.h"
#include "files/replacement.h"

namespace {

namespace fs = std::filesystem;
using vestrik::files::InPlaceReason;
using vestrik::files::Method;
using vestrik::files::Options;
using vestrik::files::Replacement;

using vestrik::test::as_nobody;
using vestrik::test::nobody;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// just like an empty file, so the tests compare against content that is not empty.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// content is on file before the next line runs. Truncating keeps the same inode, so permissions
// and hard links survive a rewrite.
void write_file(const fs::path &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Sorted, because directory_iterator gives entries in no defined order and the tests compare whole
// lists. Hidden names and temporaries are included, which is what exposes a leftover.
std::vector<std::string> names_in(const fs::path &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The permission bits with set-id and sticky, without the file type. stat follows links, so a link
// gives its target's mode; a failed stat gives 0, the same as mode 0000.
mode_t mode_of(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs begin, write and commit, stopping at the first errno value. The Replacement belongs to the
// caller, who can still ask it about crash safety afterwards and whose scope decides when an
// unfinished one is cleaned up.
int replace(const fs::path &path, const std::string &content, Replacement &out, Options options = {}) {
    if (const int error = out.begin(path.c_str(), options); error != 0)
        return error;
    if (const int error = out.write(content.data(), content.size()); error != 0)
        return error;
    return out.commit();
}

class ReplacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in this buffer, so it needs a string it may change. It
        // creates the directory with mode 0700, which would shut out another user until the chmod
        // below.
        std::string pattern = (fs::temp_directory_path() / "vestrik-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // Open to anyone, so that the cases run as another user reach it.
        ::chmod(directory.c_str(), 0777);
    }
    void TearDown() override {
        ::chmod(directory.c_str(), 0777);
        std::error_code ignored;
        // Each entry is opened up before the iterator steps into it, so a directory left closed by
        // a case can be entered. The error code keeps clean-up from throwing, also when SetUp
        // failed and the path is empty.
        for (const auto &entry : fs::recursive_directory_iterator(directory, ignored))
            ::chmod(entry.path().c_str(), 0777);
        fs::remove_all(directory, ignored);
    }
    fs::path directory;
};

TEST_F(ReplacementTest, EveryKindOfTarget) {
    // One row of the table. make runs in the test process with its own rights and prepares the
    // directory; only the replacement itself runs as the other user. crash_safe is compared after
    // a success only, so its value in a refused row has no effect.
    struct Case {
        const char *name;
        bool as_user;                                   // run as nobody (needs root to switch)
        std::function<fs::path(const fs::path &)> make; // returns the path to write
        int error;                                      // 0: replaced
        bool crash_safe;
        std::function<void(const fs::path &)> check;    // after a success
    };
    const std::string fresh = "new content\n";
    const Case cases[] = {
        {"a new file", false, [](const fs::path &d) { return d / "f"; }, 0, true,
         [&](const fs::path &d) {
             // The umask can only be read by setting it, so it is set to 0 and put straight back.
             // With a mask of 022 the new file must have 0666 & ~022 = 0644.
             const mode_t mask = ::umask(0);
             ::umask(mask);
             EXPECT_EQ(mode_of(d / "f"), 0666 & ~mask);
         }},
        {"an existing file keeps its permissions", false,
         [](const fs::path &d) {
             // 0640 differs from the 0644 a new file gets under the common umask 022, so a
             // replacement that dropped the old mode would show.
             write_file(d / "f", "old");
             ::chmod((d / "f").c_str(), 0640);
             return d / "f";
         },
         0, true, [](const fs::path &d) { EXPECT_EQ(mode_of(d / "f"), 0640u); }},
        {"a link is followed and stays", false,
         [](const fs::path &d) {
             fs::create_directory(d / "real");
             write_file(d / "real" / "f", "old");
             // The link's target is relative and resolves from the link's own directory. Renaming
             // a new file onto the link's path would turn the link into a plain file and leave
             // real/f old; the check looks at both.
             fs::create_symlink("real/f", d / "link");
             return d / "link";
         },
         0, true,
         [&](const fs::path &d) {
             EXPECT_TRUE(fs::is_symlink(d / "link"));
             EXPECT_EQ(read_file(d / "real" / "f"), fresh);
         }},
        {"a dangling link gets its target", false,
         [](const fs::path &d) {
             fs::create_symlink("target", d / "link");
             return d / "link";
         },
         0, true, [&](const fs::path &d) { EXPECT_EQ(read_file(d / "target"), fresh); }},
        {"a hard link is written in place", false,
         [](const fs::path &d) {
             // The old text is 37 bytes and the new one 12, so writing in place without truncating
             // would leave 25 old bytes at the end.
             write_file(d / "f", "old content, longer than the new one\n");
             // A rename would give f a new inode and leave the other name on the old content.
             // Keeping both names together means writing into the existing inode, so this success
             // is not crash safe.
             fs::create_hard_link(d / "f", d / "other");
             return d / "f";
         },
         0, false,
         [&](const fs::path &d) {
             EXPECT_EQ(read_file(d / "other"), fresh);
             EXPECT_EQ(fs::hard_link_count(d / "f"), 2u);
         }},
        {"a directory", false,
         [](const fs::path &d) {
             fs::create_directory(d / "f");
             return d / "f";
         },
         EISDIR, true, nullptr},
        {"a FIFO is never opened", false,
         [](const fs::path &d) {
             ::mkfifo((d / "f").c_str(), 0666);
             // Opening a FIFO for writing blocks until a reader comes, so a replacement that
             // opened it would hang the test here instead of failing it.
             return d / "f";
         },
         EINVAL, true, nullptr},
        {"a read-only file, for root", false,
         [](const fs::path &d) {
             write_file(d / "f", "old");
             ::chmod((d / "f").c_str(), 0444);
             return d / "f";
         },
         ::geteuid() == 0 ? 0 : EACCES, true, nullptr},
        {"a read-only file, for a user", true,
         [](const fs::path &d) {
             // The directory takes new files, so a temporary could be created and renamed over
             // this one despite its mode 0444. EACCES therefore has to come from looking at the
             // file's own permission, as cp would meet it.
             write_file(d / "f", "old");
             ::chown((d / "f").c_str(), nobody, nobody);
             ::chmod((d / "f").c_str(), 0444);
             return d / "f";
         },
         EACCES, true, nullptr},
        {"a writable file in a directory that takes no new file", true,
         [](const fs::path &d) {
             // The directory belongs to root with mode 0755, so nobody can create no temporary in
             // it, yet the file itself is 0666. Writing in place is the way left, hence success
             // without crash safety.
             fs::create_directory(d / "closed");
             write_file(d / "closed" / "f", "old");
             ::chmod((d / "closed" / "f").c_str(), 0666);
             ::chmod((d / "closed").c_str(), 0755);
             return d / "closed" / "f";
         },
         0, false, [&](const fs::path &d) { EXPECT_EQ(read_file(d / "closed" / "f"), fresh); }},
        {"a new file in a directory that takes none", true,
         [](const fs::path &d) {
             fs::create_directory(d / "closed");
             ::chmod((d / "closed").c_str(), 0755);
             return d / "closed" / "f";
         },
         EACCES, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_user && ::geteuid() != 0)
            continue; // run as a user already: the root cases say the rest
        // The row's index names its directory, so rows that all use the name f cannot disturb one
        // another.
        const fs::path d = directory / std::to_string(&c - cases);
        fs::create_directory(d);
        ::chmod(d.c_str(), 0777);
        const fs::path path = c.make(d);
        // Taken before the write, to compare after a refusal. The check for a regular file also
        // keeps read_file off the FIFO, where it would block.
        const std::string old = fs::is_regular_file(path) ? read_file(path) : "";
        // A success written in place comes back as not_safe, so that it
        // passes the process boundary too.
        constexpr int not_safe = 200;
        // The Replacement ends inside this function, so its clean-up is over before the search for
        // leftovers. 200 fits an exit status and lies above Linux's errno values, so it cannot be
        // mistaken for an error.
        const auto work = [&] {
            Replacement out;
            const int error = replace(path, fresh, out);
            return error == 0 && !out.crash_safe() ? not_safe : error;
        };
        const int outcome = c.as_user ? as_nobody(work) : work();
        // Splits the outcome again: for the hard link, 200 becomes error 0, and outcome !=
        // not_safe is false, matching that row's crash_safe.
        const int error = outcome == not_safe ? 0 : outcome;
        EXPECT_EQ(error, c.error) << std::strerror(error);
        if (error == 0) {
            EXPECT_EQ(outcome != not_safe, c.crash_safe);
        }
        if (error == 0) {
            EXPECT_EQ(read_file(path), fresh);
            if (c.check)
                c.check(d);
        } else if (fs::is_regular_file(path)) {
            EXPECT_EQ(read_file(path), old) << "a refused file changed";
        }
        // No temporary stays behind.
        for (const auto &entry : fs::recursive_directory_iterator(d))
            EXPECT_EQ(entry.path().string().find(".vestrik-"), std::string::npos) << entry.path();
    }
}

TEST_F(ReplacementTest, WithoutInPlaceAHardLinkIsRefused) {
    write_file(directory / "f", "old");
    fs::create_hard_link(directory / "f", directory / "g");
    Replacement out;
    // The refusal comes from begin, before a byte is written, so the other name still reads the
    // old content.
    EXPECT_EQ(out.begin((directory / "f").c_str(), Options{true, false}), EMLINK);
    EXPECT_EQ(read_file(directory / "g"), "old");
}

TEST_F(ReplacementTest, TheTemporaryIsUnnamedOrNamesItsWriter) {
    const fs::path path = directory / "f";
    write_file(path, "old");
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        Replacement out;
        ASSERT_EQ(out.begin(path.c_str(), Options{unnamed, true}), 0);
        ASSERT_EQ(out.write("abc", 3), 0);
        EXPECT_EQ(read_file(path), "old");
        if (unnamed) {
            EXPECT_EQ(out.method(), Method::unnamed);
            EXPECT_STREQ(out.temporary_name(), "");
            EXPECT_EQ(names_in(directory), std::vector<std::string>{"f"});
        } else {
            EXPECT_EQ(out.method(), Method::named);
            // The name carries the writer's process id, from which a later writer can tell whether
            // its owner still runs; six more characters follow it.
            const std::string prefix = path.string() + ".vestrik-" + std::to_string(::getpid()) + "-";
            EXPECT_EQ(std::string(out.temporary_name()).rfind(prefix, 0), 0u) << out.temporary_name();
            EXPECT_EQ(std::string(out.temporary_name()).size(), prefix.size() + 6);
            EXPECT_TRUE(fs::exists(out.temporary_name()));
        }
        ASSERT_EQ(out.commit(), 0);
        EXPECT_EQ(read_file(path), "abc");
        EXPECT_EQ(names_in(directory), std::vector<std::string>{"f"});
        // Puts the old content back, since the next pass expects to read it before its commit.
        write_file(path, "old");
    }
}

TEST_F(ReplacementTest, AbandonedOrFailedLeavesTheOldContentAndNoTemporary) {
    const fs::path path = directory / "f";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        write_file(path, "old");
        {
            Replacement out;
            ASSERT_EQ(out.begin(path.c_str(), Options{unnamed, true}), 0);
            ASSERT_EQ(out.write("half of it", 10), 0);
        } // abandoned by its end
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(names_in(directory), std::vector<std::string>{"f"});

        // A write the system refuses (a file size limit, for root too).
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Writing past the size limit raises SIGXFSZ, which by default kills the process. Ignored,
        // it lets the write fail with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops to 4 bytes. The hard limit stays, because a process without
        // privileges could not raise it again afterwards.
        const rlimit tiny{4, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        Replacement out;
        ASSERT_EQ(out.begin(path.c_str(), Options{unnamed, true}), 0);
        const int error = out.write("more than four bytes", 20);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(error, EFBIG);
        // The object is still in scope, so the checks below test abandon itself and not the
        // destructor, which the block above covers.
        out.abandon();
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(names_in(directory), std::vector<std::string>{"f"});
    }
}

TEST_F(ReplacementTest, KeptAsAnotherNameTheTargetStaysAsItWas) {
    const fs::path path = directory / "f";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        write_file(path, "old");
        // The name is already taken when keep_as runs, so both kinds of temporary must replace
        // what stands there, not merely create it.
        write_file(directory / "f.partial", "an earlier partial");
        Replacement out;
        ASSERT_EQ(out.begin(path.c_str(), Options{unnamed, true}), 0);
        ASSERT_EQ(out.write("what arrived", 12), 0);
        ASSERT_EQ(out.keep_as((directory / "f.partial").c_str()), 0);
        EXPECT_EQ(std::string(out.where()), (directory / "f.partial").string());
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(read_file(directory / "f.partial"), "what arrived");
        EXPECT_EQ(names_in(directory), (std::vector<std::string>{"f", "f.partial"}));
    }
}

// A writer killed in the middle leaves the old content; an unnamed
// temporary leaves nothing, a named one is removed by the next writer once
// its writer is known to be dead, while a live writer's stays.
TEST_F(ReplacementTest, WhatAKilledWriterLeaves) {
    const fs::path path = directory / "f";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        write_file(path, "old");
        const pid_t child = ::fork();
        if (child == 0) {
            // The child leaves through _exit or SIGKILL, so it cannot run on into the rest of the
            // test. SIGKILL runs no destructors, so the temporary gets no clean-up; an _exit(1)
            // fails the parent's WIFSIGNALED check.
            Replacement out;
            if (out.begin(path.c_str(), Options{unnamed, true}) != 0 || out.write("half", 4) != 0)
                ::_exit(1);
            ::raise(SIGKILL);
        }
        int status = 0;
        // Waiting also reaps the child. Until then its process id still exists as a zombie, and a
        // check by id could take the writer for a live one.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(names_in(directory).size(), unnamed ? 1u : 2u);

        // A live writer's temporary (this process's parent stands in for one).
        const std::string live = path.string() + ".vestrik-" + std::to_string(::getppid()) + "-abcdef";
        write_file(live, "someone is writing");
        Replacement next;
        ASSERT_EQ(replace(path, "new", next), 0);
        // Of the two named temporaries, the dead child's must be gone and the one with the
        // parent's id must remain.
        EXPECT_EQ(names_in(directory), (std::vector<std::string>{"f", fs::path(live).filename().string()}));
        fs::remove(live);
    }
}

TEST_F(ReplacementTest, KillsAtRandomMomentsNeverLoseTheFile) {
    // On tmpfs where there is one: a kill only stops the process, and the
    // syncs cost nothing there.
    fs::path place = directory;
    std::string shm;
    if (::access("/dev/shm", W_OK) == 0) {
        shm = "/dev/shm/vestrik-files-" + std::to_string(::getpid());
        fs::create_directory(shm);
        place = shm;
    }
    const fs::path path = place / "f";
    // The two contents differ in letter and in length, so a mixture, a cut-off file or an empty
    // one equals neither.
    const std::string contents[2] = {std::string(200000, 'a'), std::string(150000, 'b')};
    write_file(path, contents[0]);
    std::mt19937 random{20270101};
    std::uniform_int_distribution<int> delay_us{0, 3000};
    for (int kill = 0; kill < 200; ++kill) {
        const bool unnamed = kill % 2 == 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Replaces the file over and over until killed. The exit codes 1, 2 and 3 tell the
            // parent whether begin, write or commit failed.
            for (int i = 0;; ++i) {
                Replacement out;
                const std::string &content = contents[i % 2];
                if (out.begin(path.c_str(), Options{unnamed, true}) != 0)
                    ::_exit(1);
                // Small pieces give a kill many places to land: 200000 bytes take 49 writes, the
                // last of 3392 bytes.
                for (std::size_t at = 0; at < content.size(); at += 4096)
                    if (out.write(content.data() + at, std::min<std::size_t>(4096, content.size() - at)) != 0)
                        ::_exit(2);
                if (out.commit() != 0)
                    ::_exit(3);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
        const std::string now = read_file(path);
        ASSERT_TRUE(now == contents[0] || now == contents[1]) << "after kill " << kill << ": " << now.size();
        // What the killed writer left is gone once another writer begins.
        vestrik::files::remove_stale_temporaries(path.c_str());
        ASSERT_EQ(names_in(place), std::vector<std::string>{"f"}) << "after kill " << kill;
    }
    if (!shm.empty())
        fs::remove_all(shm);
}

TEST(DirectorySync, SyncsTheDirectoryOfAPath) {
    EXPECT_EQ(vestrik::files::sync_directory_of("/tmp/anything"), 0);
    // A path without a slash stands for a name in the current directory. As with the path above,
    // the file itself need not exist; only a missing directory is an error.
    EXPECT_EQ(vestrik::files::sync_directory_of("relative-name"), 0);
    EXPECT_EQ(vestrik::files::sync_directory_of("/no/such/directory/f"), ENOENT);
}

} // namespace

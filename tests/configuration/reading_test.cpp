/*
 * Feeds text and paths to the configuration reader and checks what comes back. The parsing cases
 * go through open_with() and are judged by the single line render() makes of the handle; the other
 * file tests call the C functions on paths that must be refused, created or left alone. A null
 * handle means refusal, and errno is compared where the reason matters. The last test touches no
 * file: it sets VESTRIK_HOME for the whole process and puts the former state back at its end.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "configuration/configuration.h"
#include "render.h"
#include "store_fixture.h"

namespace vestrik::testing {
namespace {

namespace store = vestrik::configuration;

// The content goes to the file and records is the render() text expected from it, so one case
// states sections, keys, values and comments together. The name becomes part of the test's name
// and must therefore be unique and free of spaces.
struct ReadCase {
    const char *name;
    std::string content;
    std::string records;
    // Shown by name in test output.
    friend void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }
};

class ReadingTest : public StoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingTest, ReadsLinesIntoRecords) {
    store::Handle handle{open_with(GetParam().content)};
    ASSERT_TRUE(handle);
    EXPECT_EQ(render(handle.get()), GetParam().records);
    // Reading alone must not mark the handle as changed, or closing it would rewrite the file.
    // Were incomplete set, a flush would fail, as the NUL test below shows.
    EXPECT_EQ(handle->changed, false);
    EXPECT_EQ(handle->incomplete, false);
}

const std::string long_value(600, 'v');
const std::string huge_value(300000, 'h'); // longer than the read buffer

// In the expected text {||} and {|~|# c} differ: a blank line has an empty value, a comment line
// has no value at all. A hash sign wins over a bracket, so "[a#b]" gives the name "a" and the
// comment "#b]". White space before a comment belongs to the comment: "a=1 # note" yields the
// value "1" and the comment " # note".
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadingTest,
    ::testing::Values(
        ReadCase{"FinalLineFeedEndsTheLastLine", "a=1\n", "<lead>(){a|1|}"},
        ReadCase{"LastLineWithoutLineFeed", "a=1", "<lead>(){a|1|}"},
        ReadCase{"EmptyFileHasNoEntries", "", "<lead>()"},
        ReadCase{"RealBlankLastLineKept", "a=1\n\n", "<lead>(){a|1|}{||}"},
        ReadCase{"SpacesAroundEqualsBelongToKeyAndValue", "a = 1\n", "<lead>(){a | 1|}"},
        ReadCase{"LaterEqualsBelongsToValue", "a=b=c\n", "<lead>(){a|b=c|}"},
        ReadCase{"LineWithoutEquals", "plain text\n", "<lead>(){|plain text|}"},
        ReadCase{"LeadingEqualsStaysInValue", "=v\n", "<lead>(){|=v|}"},
        ReadCase{"LeadingWhiteSpaceBelongsToKey", "  a=1\n", "<lead>(){  a|1|}"},
        ReadCase{"TrailingComment", "a=1 # note\n", "<lead>(){a|1| # note}"},
        ReadCase{"CommentWithoutSpace", "a=1#x\n", "<lead>(){a|1|#x}"},
        ReadCase{"TrailingWhiteSpaceIsComment", "a=1 \t\n", "<lead>(){a|1| \t}"},
        ReadCase{"CarriageReturnIsComment", "a=1\r\n", "<lead>(){a|1|\r}"},
        ReadCase{"WhiteSpaceOnlyLineIsEmpty", " \t \r\n", "<lead>(){||}"},
        ReadCase{"CommentLine", "# c\r\n", "<lead>(){|~|# c\r}"},
        ReadCase{"IndentedCommentKeptWhole", "  # c\n", "<lead>(){|~|  # c}"},
        ReadCase{"VerticalTabIsNotWhiteSpace", "a=1\v\n", "<lead>(){a|1\v|}"},
        ReadCase{"HeaderWithComment", "[sec] # c\n", "<lead>()[sec]( # c)"},
        ReadCase{"HeaderNameUpToLastBracket", "[a]b] x\n", "<lead>()[a]b]()"},
        ReadCase{"HeaderWithoutClosingBracket", "[sec\n", "<lead>()[sec]()"},
        ReadCase{"IndentedHeaderIsAnEntry", " [x]\n", "<lead>(){| [x]|}"},
        ReadCase{"HashInsideBrackets", "[a#b]\n", "<lead>()[a](#b])"},
        ReadCase{"EmptyHeader", "[]\n", "<lead>()[]()"},
        ReadCase{"LinesBeforeFirstHeader", "x=1\n[s]\nk=v\n", "<lead>(){x|1|}[s](){k|v|}"},
        ReadCase{"DuplicateNamesKept", "[s]\nk=1\nk=2\n[s]\n",
                 "<lead>()[s](){k|1|}{k|2|}[s]()"},
        ReadCase{"LongLine", "k=" + long_value + "\n", "<lead>(){k|" + long_value + "|}"},
        ReadCase{"LineLongerThanReadBuffer", "[s]\nk=" + huge_value + "\nz=1",
                 "<lead>()[s](){k|" + huge_value + "|}{z|1|}"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreTest, OpenFailsWithoutReadableFile) {
    EXPECT_EQ(vestrik_configuration_open(nullptr), nullptr);
    EXPECT_EQ(vestrik_configuration_open(""), nullptr);
    EXPECT_EQ(vestrik_configuration_open(path.c_str()), nullptr);
    EXPECT_EQ(vestrik_configuration_open((directory + "/none/x.conf").c_str()), nullptr);
}

TEST_F(StoreTest, OpenKeepsPathAndTemporaryName) {
    store::Handle handle{open_with("a=1\n")};
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::string(handle->path), path);
    EXPECT_EQ(std::string(handle->temporary_path), path + ".tmp");
}

// A NUL byte cannot be held in a text: reading stops there, the lines before
// stay reachable, and the handle never replaces the file.
TEST_F(StoreTest, NulByteStopsReadingAndProtectsTheFile) {
    // The length is passed because a string built from the bare literal would end at the first
    // NUL, right after "b=".
    const std::string content = std::string("[s]\na=1\nb=\0x\nc=3\n", 18);
    store::Handle handle{open_with(content)};
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->incomplete, true);
    EXPECT_EQ(lookup(handle.get(), "s", "a"), "1");
    EXPECT_EQ(lookup(handle.get(), "s", "c"), "(missing)");
    // Changing the records in memory still works; it is the flush after it that refuses, so the
    // cut text never reaches the file.
    EXPECT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 1);
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
    EXPECT_EQ(read_file(path), content);
    EXPECT_FALSE(exists(path + ".tmp"));
}

// Only a regular file is read: a directory, a FIFO (whose open would wait
// for a writer) and a device (/dev/zero never ends) are refused at once,
// with errno saying so.
TEST_F(StoreTest, OnlyRegularFilesAreRead) {
    const std::string fifo = directory + "/fifo.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = directory + "/zero.conf";
    // The name looks like that of a plain file, so the refusal has to come from what the link
    // leads to.
    std::filesystem::create_symlink("/dev/zero", zero);
    const struct {
        std::string path;
        int error;
    } cases[] = {{directory, EISDIR}, {fifo, EINVAL}, {zero, EINVAL}, {"/dev/null", EINVAL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // A successful call need not clear errno, so a value left from the previous pass could
        // pass for this one's.
        errno = 0;
        EXPECT_EQ(vestrik_configuration_open(c.path.c_str()), nullptr);
        EXPECT_EQ(errno, c.error);
        // Create opens what exists, so it must refuse these paths as well and not try to make a
        // file there.
        EXPECT_EQ(vestrik_configuration_create(c.path.c_str()), nullptr);
    }
}

TEST_F(StoreTest, CreateMakesAnEmptyFileOnlyWhereNoneExists) {
    store::Handle made{vestrik_configuration_create(path.c_str())};
    ASSERT_TRUE(made);
    EXPECT_EQ(render(made.get()), "<lead>()");
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(read_file(path), "");

    write_file(path, "[s]\nk=v\n");
    // With a file in place, create reads it like open does; finding "v" proves that the file was
    // not emptied first.
    store::Handle existing{vestrik_configuration_create(path.c_str())};
    ASSERT_TRUE(existing);
    EXPECT_EQ(lookup(existing.get(), "s", "k"), "v");

    EXPECT_EQ(vestrik_configuration_create(nullptr), nullptr);
    EXPECT_EQ(vestrik_configuration_create((directory + "/none/x.conf").c_str()), nullptr);
}

TEST_F(StoreTest, CreateNeverEmptiesAnUnreadableFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    write_file(path, "[s]\nk=v\n");
    // Mode 0200 allows writing but not reading: the open for reading fails while a truncating one
    // would succeed. That is the case in which a careless create would destroy the content.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_EQ(vestrik_configuration_create(path.c_str()), nullptr);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(read_file(path), "[s]\nk=v\n");
}

TEST(DefaultFilename, FollowsVestrikHome) {
    struct Case {
        const char *home; // nullptr: unset
        std::string expected;
    };
    // The variable is put in front of "/etc/vestrik.conf" without tidying, hence the double slash
    // for "/opt/v/". Set but empty is not the same as unset: the former gives an empty prefix, the
    // latter the built-in default.
    const Case cases[] = {
        {nullptr, VESTRIK_DEFAULT_CONFIGURATION},
        {"", "/etc/vestrik.conf"},
        {"/opt/v", "/opt/v/etc/vestrik.conf"},
        {"/opt/v/", "/opt/v//etc/vestrik.conf"},
    };
    const char *saved = std::getenv("VESTRIK_HOME");
    // Copied at once, since the pointer from getenv() may no longer be valid after setenv() or
    // unsetenv().
    const std::string kept = saved != nullptr ? saved : "";
    for (const Case &c : cases) {
        if (c.home == nullptr) {
            ::unsetenv("VESTRIK_HOME");
        } else {
            ::setenv("VESTRIK_HOME", c.home, 1);
        }
        Text name;
        name.text = configuration_get_default_filename();
        EXPECT_EQ(name.str(), c.expected) << (c.home != nullptr ? c.home : "(unset)");
    }
    if (saved != nullptr) {
        ::setenv("VESTRIK_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("VESTRIK_HOME");
    }
}

} // namespace
} // namespace vestrik::testing

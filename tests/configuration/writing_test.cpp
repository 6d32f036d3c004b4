#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "configuration/configuration.h"
#include "store_fixture.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;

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
    handle->IsChanged = 1;
    ASSERT_EQ(vestrik_configuration_flush(handle.get()), 0);
    EXPECT_EQ(read_file(path), expected);
    // Writing back again never grows the file.
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), expected);
    EXPECT_FALSE(exists(path + ".tmp"));
}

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
    ASSERT_FALSE(input.empty());
    Handle handle{open_with(input)};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "plugins", "default", "xa1541"), 0);
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), read_file(VESTRIK_GOLDEN_DIR "/mixed.expected"));
}

TEST_F(StoreTest, UnchangedHandleWritesNothing) {
    Handle handle{open_with("a=1\n")};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 0);
    write_file(path, "changed elsewhere\n");
    EXPECT_EQ(vestrik_configuration_flush(handle.get()), 0);
    EXPECT_EQ(read_file(path), "changed elsewhere\n");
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
    EXPECT_EQ(read_file(path + ".tmp"), "[s]\na=2\n");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
}

// Each failure leaves the file as it was.
TEST_F(StoreTest, FailedWriteBackLeavesTheFileAlone) {
    struct Case {
        const char *name;
        void (*spoil)(const std::string &path);
    };
    const Case cases[] = {
        {"temporary file cannot be opened",
         [](const std::string &p) { std::filesystem::create_directory(p + ".tmp"); }},
        {"writes fail",
         [](const std::string &p) { std::filesystem::create_symlink("/dev/full", p + ".tmp"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle{open_with("[s]\na=1\n")};
        ASSERT_TRUE(handle);
        ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
        c.spoil(path);
        EXPECT_EQ(vestrik_configuration_flush(handle.get()), 1);
        EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
        EXPECT_EQ(read_file(path), "[s]\na=1\n");
        std::filesystem::remove_all(path + ".tmp");
    }
}

TEST_F(StoreTest, FailedRenameKeepsTheTemporaryFile) {
    Handle handle{open_with("[s]\na=1\n")};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "2"), 0);
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/occupied");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 1);
    EXPECT_EQ(read_file(path + ".tmp"), "[s]\na=2\n");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(StoreTest, WriteBackKeepsOwnerAndPermissions) {
    write_file(path, "[s]\na=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Only root may give a file away; otherwise the owner is ours anyway.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 4321 : ::getegid();
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    Handle handle{vestrik_configuration_open(path.c_str())};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "secret"), 0);
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
}

// A bare file name is read and replaced in the current directory.
TEST_F(StoreTest, WriteBackOfARelativePath) {
    write_file(path, "[s]\na=1\n");
    const auto previous = std::filesystem::current_path();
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

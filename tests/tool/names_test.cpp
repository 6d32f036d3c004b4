// Names on the disk as users type and read them: the listing's columns as
// the drive and cc1541 give them.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

#ifdef CC1541_PATH
// cc1541's listing of the home's disk.d64 (its run prints a line about
// adding files and a blank line first).
std::string cc1541_listing(const ToolHome &home, const std::string &options = "") {
    const std::string out = home.file(".cc1541-out").string();
    const std::string command = "cd '" + home.path().string() + "' && " + CC1541_PATH + " " + options +
                                " disk.d64 >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes text = read_bytes(out);
    return {text.begin(), text.end()};
}
#endif

class Names : public ::testing::Test {
  protected:
    ToolHome home;
};

// Every file line of `dir` is the line cc1541 prints for the same entry:
// the closing quote and the blanks after it where the drive puts them.
TEST_F(Names, ListingLinesAreTheDrives) {
#ifndef CC1541_PATH
    GTEST_SKIP() << "cc1541 is not installed";
#else
    write_bytes(home.file("data"), Bytes{1, 2, 3});
    std::filesystem::remove(home.file("disk.d64"));
    ASSERT_EQ(std::system(("cd '" + home.path().string() + "' && " + CC1541_PATH +
                           " -q -n cols -i c1 -f a -w data -f hello -w data -f fifteen-letters -w data"
                           " -f 'sixteen-letters!' -w data -f 'abc#a0,8,1' -w data -f locked -P -w data"
                           " -f open -O -w data -f s -T SEQ -w data disk.d64 >/dev/null 2>&1")
                              .c_str()),
              0);
    const ToolRun listing = home.run({"dir", "8"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::vector<std::string> ours = lines_of(listing.out);
    std::vector<std::string> theirs = lines_of(cc1541_listing(home));
    // From the first file line on: cc1541 shows the header in reverse video.
    while (!theirs.empty() && theirs.front().rfind("1    \"", 0) != 0)
        theirs.erase(theirs.begin());
    ASSERT_EQ(ours.size(), 10u) << listing.out;
    ASSERT_GE(theirs.size(), 9u);
    for (size_t i = 1; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i - 1]);
    EXPECT_EQ(ours[1], "1    \"a\"                prg ");
    EXPECT_EQ(ours[7], "1    \"open\"            *prg ");
#endif
}

} // namespace
} // namespace vestrik::tool::testing

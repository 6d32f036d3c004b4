// `config set` and `config remove` from several processes at once on one
// file: each change lands, and a write-back that fails says why.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string text_of(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigurationLock, ConcurrentSetsOfDifferentKeysAllLand) {
    ToolHome home;
    { std::ofstream(home.file("shared.conf")) << "# shared\n[s]\nkeep=1\n"; }
    // 50 pairs, ten at a time: each pair changes two keys at the same moment.
    std::string script;
    for (int round = 0; round < 5; ++round) {
        for (int pair = 0; pair < 10; ++pair) {
            const std::string n = std::to_string(round * 10 + pair);
            script += "$VESTRIK config --file shared.conf set s a" + n + " " + n + " & ";
            script += "$VESTRIK config --file shared.conf set s b" + n + " " + n + " & ";
        }
        script += "wait; ";
    }
    std::string err;
    ASSERT_EQ(home.shell(script, &err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string file = text_of(home.file("shared.conf"));
    for (int n = 0; n < 50; ++n)
        for (const char *key : {"a", "b"})
            EXPECT_THAT(file, HasSubstr(key + std::to_string(n) + "=" + std::to_string(n) + "\n"));
    EXPECT_THAT(file, HasSubstr("# shared\n[s]\nkeep=1\n"));
}

TEST(ConfigurationLock, ConcurrentRemovesAndSetsAllLand) {
    ToolHome home;
    std::string content = "[s]\n";
    for (int n = 0; n < 20; ++n)
        content += "old" + std::to_string(n) + "=x\n";
    { std::ofstream(home.file("shared.conf")) << content; }
    std::string script;
    for (int n = 0; n < 20; ++n) {
        script += "$VESTRIK config --file shared.conf remove s old" + std::to_string(n) + " & ";
        script += "$VESTRIK config --file shared.conf set s new" + std::to_string(n) + " y & ";
    }
    script += "wait";
    std::string err;
    ASSERT_EQ(home.shell(script, &err), 0) << err;
    const std::string file = text_of(home.file("shared.conf"));
    for (int n = 0; n < 20; ++n) {
        EXPECT_THAT(file, Not(HasSubstr("old" + std::to_string(n) + "=")));
        EXPECT_THAT(file, HasSubstr("new" + std::to_string(n) + "=y\n"));
    }
}

TEST(ConfigurationLock, AFailedWriteBackSaysWhyAndLeavesNothingBehind) {
    ToolHome home;
    // Longer than the limit below, which only the message fits under.
    const std::string content = "[s]\na=1\n# " + std::string(2000, '-') + "\n";
    { std::ofstream(home.file("small.conf")) << content; }
    // A limit on file sizes fails the write-back, also for root.
    std::string err;
    EXPECT_EQ(home.shell("ulimit -f 1; $VESTRIK config --file small.conf set s a 2", &err), 4);
    EXPECT_THAT(err, HasSubstr("cannot write the configuration file small.conf: File too large"));
    EXPECT_THAT(err, HasSubstr("keeps its old content"));
    EXPECT_EQ(text_of(home.file("small.conf")), content);
    for (const auto &entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find("small.conf."), std::string::npos)
            << entry.path() << " left behind";
}

} // namespace
} // namespace vestrik::tool::testing

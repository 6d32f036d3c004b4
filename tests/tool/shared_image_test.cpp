// Two vestrik processes on one virtual drive image at the same moment: both
// changes land, and both report success only when they did.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int runs = 100;
constexpr int at_once = 20; // pairs running side by side, each on its own image

class SharedImage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(home.run({"format", "8", "shared,sh"}).status, 0);
        write_bytes(home.file("one.prg"), Bytes(300, 1));
        write_bytes(home.file("two.prg"), Bytes(300, 2));
    }

    std::string image(int run) const { return "run" + std::to_string(run) + ".d64"; }

    // Copies of the formatted disk, one per run, prepared with extra files.
    void prepare(const std::vector<std::string> &files) {
        for (const std::string &file : files)
            ASSERT_EQ(home.run({"write", "8", file}).status, 0);
        for (int run = 0; run < runs; ++run)
            std::filesystem::copy_file(home.file("disk.d64"), home.file(image(run)),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // Runs first and second (tool arguments after the adapter) side by side
    // on each run's image; a failing command notes itself in "failures".
    void run_pairs(const std::string &first, const std::string &second) {
        std::string script;
        for (int run = 0; run < runs; ++run) {
            const std::string adapter = "$VESTRIK -q -a vdrive:" + image(run) + " ";
            script += "(" + adapter + first + " || echo " + image(run) + " >> failures) & ";
            script += "(" + adapter + second + " || echo " + image(run) + " >> failures) & ";
            if ((run + 1) % at_once == 0)
                script += "wait; ";
        }
        std::string err;
        home.shell(script, &err);
        EXPECT_FALSE(std::filesystem::exists(home.file("failures"))) << err;
    }

    // The listing of each run's image in "dirN", and with names given the
    // files read back into "runN.NAME", all side by side.
    void read_back(const std::vector<std::string> &names) {
        std::string script;
        for (int run = 0; run < runs; ++run) {
            const std::string adapter = "$VESTRIK -q -a vdrive:" + image(run) + " ";
            std::string commands = adapter + "dir 8 > dir" + std::to_string(run);
            for (const std::string &name : names)
                commands += " && " + adapter + "read 8 " + name + " " + image(run) + "." + name;
            script += "(" + commands + " || echo " + image(run) + " >> unreadable) & ";
            if ((run + 1) % at_once == 0)
                script += "wait; ";
        }
        std::string err;
        home.shell(script, &err);
        EXPECT_FALSE(std::filesystem::exists(home.file("unreadable"))) << err;
    }

    std::string listing(int run) const {
        const Bytes text = read_bytes(home.file("dir" + std::to_string(run)));
        return {text.begin(), text.end()};
    }

    ToolHome home;
};

TEST_F(SharedImage, TwoWritesOfDifferentFilesBothLand) {
    prepare({});
    run_pairs("write 8 one.prg", "write 8 two.prg");
    read_back({"one", "two"});
    for (int run = 0; run < runs; ++run) {
        const std::string dir = listing(run);
        EXPECT_THAT(dir, HasSubstr("\"one\"")) << image(run);
        EXPECT_THAT(dir, HasSubstr("\"two\"")) << image(run);
        EXPECT_EQ(read_bytes(home.file(image(run) + ".one")), Bytes(300, 1)) << image(run);
        EXPECT_EQ(read_bytes(home.file(image(run) + ".two")), Bytes(300, 2)) << image(run);
    }
    for (const auto &entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().string().find(".vestrik-journal"), std::string::npos) << entry.path();
}

TEST_F(SharedImage, AWriteAndAScratchBothLand) {
    prepare({"one.prg"});
    run_pairs("write 8 two.prg", "scratch 8 one");
    read_back({"two"});
    for (int run = 0; run < runs; ++run) {
        const std::string dir = listing(run);
        EXPECT_THAT(dir, Not(HasSubstr("\"one\""))) << image(run);
        EXPECT_THAT(dir, HasSubstr("\"two\"")) << image(run);
    }
}

// Two writes of one name at once: one gets the name, the other 63 (at the
// open or at the close), and the loser's clean-up leaves the winner's file
// alone.
TEST_F(SharedImage, TwoWritesOfOneNameLeaveTheWinnersFileWhole) {
    write_bytes(home.file("big1.prg"), patterned(30000, 1));
    write_bytes(home.file("big2.prg"), patterned(30000, 2));
    prepare({});
    std::string script;
    for (int run = 0; run < runs; ++run) {
        const std::string adapter = "$VESTRIK -q -a vdrive:" + image(run) + " ";
        for (const char *which : {"1", "2"})
            script += "(" + adapter + "write 8 big" + which + ".prg same 2>" + image(run) + ".err" + which +
                      "; echo $? > " + image(run) + ".exit" + which + ") & ";
        if ((run + 1) % at_once == 0)
            script += "wait; ";
    }
    home.shell(script);
    read_back({"same"});
    for (int run = 0; run < runs; ++run) {
        const auto text = [&](const std::string &suffix) {
            const Bytes bytes = read_bytes(home.file(image(run) + suffix));
            return std::string(bytes.begin(), bytes.end());
        };
        const bool first_won = text(".exit1") == "0\n";
        EXPECT_NE(first_won, text(".exit2") == "0\n") << image(run) << ": one of the two gets the name";
        EXPECT_EQ(read_bytes(home.file(image(run) + ".same")), patterned(30000, first_won ? 1 : 2)) << image(run);
        EXPECT_THAT(text(first_won ? ".err2" : ".err1"), HasSubstr("63,file exists")) << image(run);
        const std::string dir = listing(run);
        EXPECT_EQ(dir.find("\"same\""), dir.rfind("\"same\"")) << image(run) << ": one entry\n" << dir;
    }
}

// Another program holds the image: the tool waits for it, says who holds
// it, and ends at once at Ctrl-C with nothing written (neither as a drive
// without a disk nor after more waits).
TEST_F(SharedImage, CtrlCEndsTheWaitForAnImageAnotherHolds) {
    const Bytes before = read_bytes(home.file("disk.d64"));
    std::string err;
    // (The script waits until the holder has the lock, and then until the
    // tool says it waits, so that a loaded machine changes nothing.)
    // (The holder keeps the lock until it is killed; the tool may be slow to
    // start, under valgrind say.)
    EXPECT_EQ(home.shell("(flock 9 && exec sleep 600) 9<disk.d64 >/dev/null & holder=$!; "
                         "while flock -n disk.d64 true; do sleep 0.02; done; "
                         "$VESTRIK write 8 one.prg 2>tool.err & tool=$!; n=0; "
                         "until grep -q waiting tool.err || [ $n -gt 2000 ]; do sleep 0.05; n=$((n+1)); done; "
                         "started=$(date +%s%N); kill -INT $tool; wait $tool; status=$?; "
                         "echo $(( ($(date +%s%N) - started) / 1000000 )) > took; kill $holder; cat tool.err >&2; "
                         "exit $status",
                         &err),
              130)
        << err;
    EXPECT_THAT(err, HasSubstr("waiting for another process (pid ")); // the holder's flock has ended
    EXPECT_THAT(err, HasSubstr("interrupted while opening the driver"));
    EXPECT_THAT(err, Not(HasSubstr("drive not ready")));
    const Bytes took = read_bytes(home.file("took"));
    if (std::getenv("VESTRIK_UNDER_VALGRIND") == nullptr) { // where every process takes seconds to end
        EXPECT_LT(std::stoi(std::string(took.begin(), took.end())), 1500) << "ms from Ctrl-C to the end";
    }
    EXPECT_EQ(read_bytes(home.file("disk.d64")), before);
}

} // namespace
} // namespace vestrik::tool::testing

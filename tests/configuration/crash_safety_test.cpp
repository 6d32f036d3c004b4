// Kills a process with SIGKILL at random moments while it rewrites a
// configuration in a loop: afterwards the file must always hold one of the
// two complete contents it alternates between.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"

namespace vestrik::testing {
namespace {

// Large enough that a write-back takes a while, so kills land inside it.
std::string content_with(const std::string &value) {
    std::string text = "# alternating configuration\n";
    for (int section = 0; section < 40; ++section) {
        text += "[section" + std::to_string(section) + "] # header\n";
        for (int key = 0; key < 20; ++key) {
            text += "key" + std::to_string(key) + "=" + value + " # trailing\n";
        }
    }
    return text;
}

[[noreturn]] void rewrite_forever(const std::string &path) {
    for (;;) {
        configuration_handle handle = vestrik_configuration_open(path.c_str());
        if (handle == nullptr) {
            ::_exit(2);
        }
        char *value = nullptr;
        vestrik_configuration_get_data(handle, "section0", "key0", &value);
        const char *next = value != nullptr && value[0] == 'a' ? "bbbb" : "aaaa";
        cbmlibmisc_strfree(value);
        for (int section = 0; section < 40; ++section) {
            const std::string name = "section" + std::to_string(section);
            for (int key = 0; key < 20; ++key) {
                vestrik_configuration_set_data(handle, name.c_str(), ("key" + std::to_string(key)).c_str(),
                                               next);
            }
        }
        if (vestrik_configuration_close(handle) != 0) {
            ::_exit(3);
        }
    }
}

TEST_F(StoreTest, KilledRewritesNeverLoseTheFile) {
    const std::string old_content = content_with("aaaa");
    const std::string new_content = content_with("bbbb");
    write_file(path, old_content);

    std::mt19937 random{20261220};
    std::uniform_int_distribution<int> delay_us{0, 3000};
    int rewrites_seen = 0;
    std::string previous = old_content;
    for (int kill = 0; kill < 1000; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rewrite_forever(path);
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that exited by itself failed to open or write back.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);

        const std::string now = read_file(path);
        ASSERT_TRUE(now == old_content || now == new_content)
            << "after kill " << kill << ": " << now.size() << " bytes";
        rewrites_seen += now != previous ? 1 : 0;
        previous = now;
    }
    RecordProperty("rewrites_seen", rewrites_seen);
    // The kills must have landed while rewrites completed, not only before.
    EXPECT_GT(rewrites_seen, 0);
}

} // namespace
} // namespace vestrik::testing

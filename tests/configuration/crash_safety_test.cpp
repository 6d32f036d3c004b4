// Kills a process with SIGKILL at random moments while it rewrites a
// configuration in a loop: afterwards the file must always hold one of the
// two complete contents it alternates between.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <vector>

#include "store_fixture.h"

namespace vestrik::testing {
namespace {

// Large enough that a write-back takes a while, so kills land inside it.
std::string content_with(const std::string &value) {
    std::string text = "# alternating configuration\n";
    for (int section = 0; section < 10; ++section) {
        text += "[section" + std::to_string(section) + "] # header\n";
        for (int key = 0; key < 10; ++key) {
            text += "key" + std::to_string(key) + "=" + value + " # a trailing comment\n";
        }
    }
    return text;
}

// One rewrite: flips every value between "aaaa" and "bbbb".
bool rewrite_once(const std::string &path) {
    configuration_handle handle = vestrik_configuration_open(path.c_str());
    if (handle == nullptr) {
        return false;
    }
    char *value = nullptr;
    vestrik_configuration_get_data(handle, "section0", "key0", &value);
    const char *next = value != nullptr && value[0] == 'a' ? "bbbb" : "aaaa";
    cbmlibmisc_strfree(value);
    for (int section = 0; section < 10; ++section) {
        const std::string name = "section" + std::to_string(section);
        for (int key = 0; key < 10; ++key) {
            vestrik_configuration_set_data(handle, name.c_str(), ("key" + std::to_string(key)).c_str(),
                                           next);
        }
    }
    return vestrik_configuration_close(handle) == 0;
}

// The names beside file that begin with its own name and a dot: what a
// write-back left.
std::vector<std::string> strays(const std::string &file) {
    const std::filesystem::path path{file};
    const std::string prefix = path.filename().string() + ".";
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name.substr(prefix.size()));
    }
    return names;
}

[[noreturn]] void rewrite_forever(const std::string &path) {
    for (;;) {
        if (!rewrite_once(path)) {
            ::_exit(2);
        }
    }
}

// Under the address sanitizer each fork copies its shadow memory: a tenth
// of a second a kill on a busy machine, so a quarter of the kills there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kills = 250;
#else
constexpr int kills = 1000;
#endif

TEST_F(StoreTest, KilledRewritesNeverLoseTheFile) {
    // A kill only stops the process, so where the file lives does not
    // matter; memory-backed storage keeps each sync, and so the test, short.
    const std::string file =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/vestrik-kill-" + std::to_string(::getpid()) + ".conf"
                                        : path;
    struct Cleanup {
        std::string file;
        ~Cleanup() {
            std::remove(file.c_str());
            std::remove((file + ".tmp").c_str());
        }
    } cleanup{file};
    const std::string old_content = content_with("aaaa");
    const std::string new_content = content_with("bbbb");
    write_file(file, old_content);

    // Kills are spread over a few rewrite times, so that they land in every
    // phase of a rewrite and some rewrites complete in between.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(rewrite_once(file));
    }
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - started) / 4;
    std::mt19937 random{20261220};
    std::uniform_int_distribution<long> delay_us{0, 2 * static_cast<long>(cycle.count()) + 200};
    int rewrites_seen = 0;
    int named_left = 0;
    std::set<std::string> killed;
    std::string previous = old_content;
    for (int kill = 0; kill < kills; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rewrite_forever(file);
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that exited by itself failed to open or write back.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);

        const std::string now = read_file(file);
        ASSERT_TRUE(now == old_content || now == new_content)
            << "after kill " << kill << ": " << now.size() << " bytes";
        // Nothing stays beside the file but what names a killed writer,
        // which a later flush removes.
        killed.insert("vestrik-" + std::to_string(child) + "-");
        for (const std::string &stray : strays(file)) {
            ASSERT_EQ(killed.count(stray.substr(0, stray.size() - 6)), 1u) << "after kill " << kill << ": " << stray;
            ++named_left;
        }
        if (kill % 100 == 99) {
            ASSERT_TRUE(rewrite_once(file));
            ASSERT_EQ(strays(file), std::vector<std::string>{}) << "after kill " << kill;
        }
        rewrites_seen += now != previous ? 1 : 0;
        previous = now;
    }
    RecordProperty("rewrites_seen", rewrites_seen);
    RecordProperty("temporaries_left_by_kills", named_left);
    // The kills must have landed while rewrites completed, not only before.
    EXPECT_GT(rewrites_seen, 0);
}

} // namespace
} // namespace vestrik::testing

// Makes the Nth allocation fail, for every N, in each operation of the
// store: every result must be a failure value or success, nothing may leak
// (the suite also runs under LeakSanitizer), and the file on disk must hold
// either its old or its new content.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "configuration/configuration.h"
#include "counted_new.h"
#include "render.h"
#include "store_fixture.h"
#include "support/allocation.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;
namespace support = vestrik::support;

const std::string old_content = "# settings\n[plugins]\ndefault=xu1541 # driver\n\n[xu1541]\nActive=1\n";
const std::string new_content = old_content + "[added]\nk=v\n";

// Allocations made while failures were injected, noted when an attempt
// turns injection off itself (which resets the library's count).
long made_under_injection = -1;

void stop_injection() {
    if (made_under_injection < 0) {
        made_under_injection = support::allocations_made();
    }
    support::fail_allocation(-1);
}

// Runs attempt with the Nth allocation failing (only that one, or that one
// and all after it) for N = 0, 1, ... until an attempt makes no more than N
// allocations, i.e. ran to its end untouched. prepare runs first each time,
// without failures.
void for_every_failure(const std::function<void()> &prepare, const std::function<void()> &attempt) {
    long points = 0;
    for (const bool persistent : {false, true}) {
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + (persistent ? " and later" : ""));
            support::fail_allocation(-1);
            prepare();
            made_under_injection = -1;
            support::fail_allocation(nth, persistent);
            attempt();
            stop_injection();
            const long made = made_under_injection;
            ++points;
            if (made <= nth || ::testing::Test::HasFatalFailure()) {
                break;
            }
        }
    }
    ::testing::Test::RecordProperty("failure_points", std::to_string(points));
}

void for_every_failure(const std::function<void()> &attempt) {
    for_every_failure([] {}, attempt);
}

class OutOfMemoryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        write_file(path, old_content);
    }
    void TearDown() override {
        support::fail_allocation(-1);
        StoreTest::TearDown();
    }

    void expect_old_or_new() {
        const std::string now = read_file(path);
        EXPECT_TRUE(now == old_content || now == new_content) << now;
    }
};

TEST_F(OutOfMemoryTest, Open) {
    for_every_failure([&] {
        configuration_handle handle = open(path.c_str());
        if (handle != nullptr) {
            stop_injection();
            // Either the whole file was read or the handle knows it was not.
            if (!handle->incomplete) {
                EXPECT_EQ(lookup(handle, "xu1541", "Active"), "1");
            }
            const int incomplete = handle->incomplete ? 1 : 0;
            EXPECT_EQ(set_data(handle, "added", "k", "v"), 0);
            EXPECT_EQ(close(handle), incomplete);
            EXPECT_EQ(read_file(path), incomplete != 0 ? old_content : new_content);
        }
        expect_old_or_new();
        write_file(path, old_content);
    });
}

TEST_F(OutOfMemoryTest, OpenAllocatesHandleAndPathNames) {
    const auto size_of = [&](long nth) {
        support::fail_allocation(nth);
        EXPECT_EQ(open(path.c_str()), nullptr);
        support::fail_allocation(-1);
        return support::last_allocation_size();
    };
    EXPECT_EQ(size_of(0), sizeof(vestrik_configuration));
    EXPECT_EQ(size_of(1), path.size() + 1);
    EXPECT_EQ(size_of(2), path.size() + std::strlen(".tmp") + 1);
}

// A handle is either complete or knows that it is not (then its close says
// so and writes nothing).
int close_checked(configuration_handle handle, const std::string &records) {
    stop_injection();
    if (handle == nullptr) {
        return 0;
    }
    const int incomplete = handle->incomplete ? 1 : 0;
    if (incomplete == 0) {
        EXPECT_EQ(render(handle), records);
    }
    return close(handle) == incomplete ? 0 : 1;
}

TEST_F(OutOfMemoryTest, Create) {
    const std::string fresh = directory + "/fresh.conf";
    for_every_failure([&] {
        EXPECT_EQ(close_checked(create(fresh.c_str()), "<lead>()"), 0);
        // The empty file may stay behind when the second open failed.
        EXPECT_EQ(read_file(fresh), "");
        std::filesystem::remove(fresh);
    });
    // An existing file is never emptied, whatever fails.
    for_every_failure([&] {
        EXPECT_EQ(close_checked(create(path.c_str()),
                                "<lead>(){|~|# settings}[plugins](){default|xu1541| # driver}{||}"
                                "[xu1541](){Active|1|}"),
                  0);
        EXPECT_EQ(read_file(path), old_content);
    });
}

// A failed store changes nothing: no section or entry is left behind and the
// handle stays unchanged, so the file keeps its old content.
TEST_F(OutOfMemoryTest, Set) {
    configuration_handle handle = nullptr;
    for_every_failure([&] { handle = open(path.c_str()); },
                      [&] {
                          ASSERT_NE(handle, nullptr);
                          const std::string before = render(handle);
                          const int result = set_data(handle, "added", "k", "v");
                          stop_injection();
                          if (result != 0) {
                              EXPECT_EQ(render(handle), before);
                              EXPECT_FALSE(handle->changed);
                          }
                          EXPECT_EQ(close(handle), 0);
                          EXPECT_EQ(read_file(path), result == 0 ? new_content : old_content);
                          write_file(path, old_content);
                      });
}

TEST_F(OutOfMemoryTest, WriteBack) {
    configuration_handle handle = nullptr;
    for_every_failure(
        [&] {
            handle = open(path.c_str());
            ASSERT_EQ(set_data(handle, "added", "k", "v"), 0);
        },
        [&] {
            const int result = close(handle);
            EXPECT_TRUE(result == 0 || result == 1);
            EXPECT_EQ(read_file(path), result == 0 ? new_content : old_content);
            write_file(path, old_content);
        });
}

// Walks and removals make no allocation of their own; under failing
// allocations they still work, and a later store and write-back gives the
// old or the new file.
TEST_F(OutOfMemoryTest, WalkRemoveAndWriteBack) {
    const std::string removed_content = "# settings\n[plugins]\n\n[added]\nk=v\n";
    configuration_handle handle = nullptr;
    for_every_failure([&] { handle = open(path.c_str()); },
                      [&] {
                          int sections = 0;
                          EXPECT_EQ(enum_sections(
                                        handle,
                                        [](configuration_handle, const char *, void *count) {
                                            ++*static_cast<int *>(count);
                                            return 0;
                                        },
                                        &sections),
                                    0);
                          EXPECT_EQ(sections, 3);
                          EXPECT_EQ(enum_data(
                                        handle, "plugins",
                                        [](configuration_handle, const char *, const char *, void *) {
                                            return 1;
                                        },
                                        nullptr),
                                    1);
                          EXPECT_EQ(section_remove(handle, "xu1541"), 0);
                          EXPECT_EQ(entry_remove(handle, "plugins", "default"), 0);
                          const int stored = set_data(handle, "added", "k", "v");
                          const int closed = close(handle);
                          const std::string now = read_file(path);
                          if (stored == 0 && closed == 0) {
                              EXPECT_EQ(now, removed_content);
                          } else {
                              EXPECT_EQ(now, old_content);
                          }
                          write_file(path, old_content);
                      });
}

// Lookups of a file with enough sections and keys for the hash tables: a
// table that cannot be made (or grow) leaves the lookup to the walk, with
// the same answer, and a store that fails changes nothing.
TEST_F(OutOfMemoryTest, TablesThatCannotBeMadeLeaveTheAnswersRight) {
    std::string content;
    for (int s = 0; s < 20; ++s) {
        content += "[s" + std::to_string(s) + "]\n";
        for (int k = 0; k < (s == 19 ? 40 : 2); ++k)
            content += "k" + std::to_string(k) + "=" + std::to_string(s) + "\n";
    }
    write_file(path, content);
    configuration_handle handle = nullptr;
    for_every_failure([&] { handle = open(path.c_str()); },
                      [&] {
                          ASSERT_NE(handle, nullptr);
                          // s19 starts on line 58; k39 is its 40th key.
                          const int last_key = line_of(handle, "s19", "k39");
                          const int first = line_of(handle, "s0", "k1");
                          const int stored = set_data(handle, "s19", "k40", "new");
                          stop_injection();
                          EXPECT_EQ(last_key, 58 + 40);
                          EXPECT_EQ(first, 3);
                          EXPECT_EQ(lookup(handle, "s19", "k40"), stored == 0 ? "new" : "(missing)");
                          EXPECT_EQ(lookup(handle, "s7", "k0"), "7");
                          EXPECT_EQ(close(handle), 0);
                          write_file(path, content);
                      });
}

// No operation of the store takes a block from operator new: every one
// comes from the allocation function that the sweeps above make fail.
TEST_F(OutOfMemoryTest, EveryBlockComesFromTheAllocationFunction) {
    const vestrik::test::CountedNew news;
    configuration_handle handle = open(path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lookup(handle, "xu1541", "Active"), "1");
    const long after_lookup = news.count(); // the test's own string
    EXPECT_EQ(set_data(handle, "added", "k", "v"), 0);
    EXPECT_EQ(line_of(handle, "added", "k"), 0);
    EXPECT_EQ(entry_remove(handle, "plugins", "default"), 0);
    EXPECT_EQ(section_remove(handle, "added"), 0);
    EXPECT_EQ(close(handle), 0);
    EXPECT_LE(after_lookup, 1);
    EXPECT_EQ(news.count(), after_lookup);
}

} // namespace
} // namespace vestrik::testing

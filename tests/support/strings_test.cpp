/*
 * Exercises the cbmlibmisc string helpers for the text they return, the bytes they request and
 * their answer when an allocation fails. The hooks in vestrik::support observe those requests and
 * can make one fail. They hold state shared by the tests, so a size is checked before the next
 * helper runs and an armed failure is disarmed by a guard. Strings the helpers return belong to
 * the caller and go back through cbmlibmisc_strfree.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/allocation.h"
#include "vestrik.h"

namespace {

// Arms a failure for one scope; the destructor disarms it with -1, so later allocations succeed
// even if an assertion leaves the block early. The number counts from zero: 0 fails the very next
// allocation.
struct FailNext {
    explicit FailNext(long nth) { vestrik::support::fail_allocation(nth); }
    ~FailNext() { vestrik::support::fail_allocation(-1); }
};

TEST(Strings, DupOfNullIsAFreshEmptyStringEachTime) {
    char *a = cbmlibmisc_strdup(nullptr);
    char *b = cbmlibmisc_strdup(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "");
    cbmlibmisc_strfree(a);
    cbmlibmisc_strfree(b);
}

TEST(Strings, NdupTakesAtMostTheLimit) {
    struct Case {
        const char *text;
        size_t limit;
        const char *expected;
    } cases[] = {{"abc", 10, "abc"}, {"abc", 2, "ab"}, {"abc", 0, ""}, {nullptr, 5, ""}, {"", 3, ""}};
    for (const auto &c : cases) {
        char *s = cbmlibmisc_strndup(c.text, c.limit);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.expected);
        // The request fits the result, not the limit: "abc" with limit 10 asks for 4 bytes, with
        // limit 2 for 3.
        EXPECT_EQ(vestrik::support::last_allocation_size(), std::strlen(c.expected) + 1);
        cbmlibmisc_strfree(s);
    }
}

TEST(Strings, CatTreatsNullAsEmpty) {
    char *both_null = cbmlibmisc_strcat(nullptr, nullptr);
    char *first_only = cbmlibmisc_strcat("ab", nullptr);
    char *joined = cbmlibmisc_strcat("ab", "cd");
    EXPECT_STREQ(both_null, "");
    EXPECT_STREQ(first_only, "ab");
    EXPECT_STREQ(joined, "abcd");
    cbmlibmisc_strfree(both_null);
    cbmlibmisc_strfree(first_only);
    cbmlibmisc_strfree(joined);
}

TEST(Strings, AllocSetsFirstAndLastByte) {
    char *s = cbmlibmisc_stralloc(5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], '\0');
    // Index 5 is the terminator's slot, one past the five usable bytes, hence the request for 6.
    EXPECT_EQ(s[5], '\0');
    EXPECT_EQ(vestrik::support::last_allocation_size(), 6U);
    cbmlibmisc_strfree(s);
    char *empty = cbmlibmisc_stralloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    cbmlibmisc_strfree(empty);
    // One more byte for the terminator would wrap this length to 0 in 32 bits.
    EXPECT_EQ(cbmlibmisc_stralloc(UINT32_MAX), nullptr);
}

TEST(Strings, SprintfFormatsWithATrailingSpareZero) {
    char *s = cbmlibmisc_sprintf("%s", "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vestrik::support::last_allocation_size(), 4U);
    // A string comparison would stop at the first zero and miss the spare one.
    EXPECT_EQ(std::memcmp(s, "ab\0\0", 4), 0);
    cbmlibmisc_strfree(s);
    char *e = cbmlibmisc_sprintf("%s", "");
    EXPECT_EQ(vestrik::support::last_allocation_size(), 2U);
    cbmlibmisc_strfree(e);
    char *n = cbmlibmisc_sprintf("%d-%x", 12, 255);
    EXPECT_STREQ(n, "12-ff");
    cbmlibmisc_strfree(n);
    EXPECT_EQ(cbmlibmisc_sprintf(nullptr), nullptr);
}

TEST(Strings, EveryHelperReturnsNullWhenMemoryRunsOut) {
    {
        FailNext fail(0);
        EXPECT_EQ(cbmlibmisc_strdup("x"), nullptr);
    }
    {
        FailNext fail(0);
        EXPECT_EQ(cbmlibmisc_strndup("x", 1), nullptr);
    }
    {
        FailNext fail(0);
        EXPECT_EQ(cbmlibmisc_strcat("x", "y"), nullptr);
    }
    {
        FailNext fail(0);
        EXPECT_EQ(cbmlibmisc_stralloc(3), nullptr);
    }
    {
        FailNext fail(0);
        EXPECT_EQ(cbmlibmisc_sprintf("%d", 1), nullptr);
    }
}

TEST(Strings, EachHelperAllocatesExactlyOnce) {
    // The expected count of 1 needs counting to start afresh here, before the helper runs.
    vestrik::support::fail_allocation(-1);
    char *s = cbmlibmisc_sprintf("%s%s", "a", "b");
    EXPECT_EQ(vestrik::support::allocations_made(), 1);
    cbmlibmisc_strfree(s);
    cbmlibmisc_strfree(nullptr);
}

} // namespace

// Splitting adapter texts and the numeric port text.
#include <gtest/gtest.h>

#include <string>

#include "plugin/adapter.h"
#include "support/allocation.h"

namespace {

using vestrik::plugin::numeric_adapter_text;
using vestrik::plugin::split_adapter_in_name_and_port;
using vestrik::support::HeapString;

// The quotes keep an empty text apart from an absent one: the first shows as a pair of quotes, the
// second as the bare word none.
std::string shown(const HeapString &text) {
    return text ? "\"" + std::string(text.get()) + "\"" : "none";
}

// An empty part comes back as no text at all, not as an empty string. Further colons belong to the
// port, so a:b:c gives a and b:c. A null adapter is accepted and yields neither part.
TEST(SplitAdapter, NameBeforeTheFirstColonPortAfterIt) {
    const struct {
        const char *adapter;
        const char *name;
        const char *port;
    } cases[] = {
        {"xa1541:0", "\"xa1541\"", "\"0\""},
        {":1", "none", "\"1\""},
        {"xa1541:", "\"xa1541\"", "none"},
        {"xa1541", "\"xa1541\"", "none"},
        {":", "none", "none"},
        {"", "none", "none"},
        {"a:b:c", "\"a\"", "\"b:c\""},
        {nullptr, "none", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.adapter != nullptr ? c.adapter : "(none)");
        HeapString name;
        HeapString port;
        ASSERT_TRUE(split_adapter_in_name_and_port(c.adapter, name, port));
        EXPECT_EQ(shown(name), c.name);
        EXPECT_EQ(shown(port), c.port);
    }
}

TEST(SplitAdapter, OutOfMemoryGivesNeitherNameNorPort) {
    // Both parts need a copy. With 1 the first allocation succeeds and the second fails, and the
    // part already made must not be left behind.
    for (long nth : {0L, 1L}) {
        HeapString name;
        HeapString port;
        vestrik::support::fail_allocation(nth);
        EXPECT_FALSE(split_adapter_in_name_and_port("plugin:port", name, port));
        // Switched off before the checks, so that their own allocations are not made to fail.
        vestrik::support::fail_allocation(-1);
        EXPECT_FALSE(name);
        EXPECT_FALSE(port);
    }
}

// A port above 9 falls back to 0 and is not cut to its last digit: 4294967295 ends in 5 but gives
// :0.
TEST(NumericAdapterText, OneDigitForPortsUpToNine) {
    const struct {
        unsigned int port;
        const char *text;
    } cases[] = {{0, ":0"}, {5, ":5"}, {9, ":9"}, {10, ":0"}, {4294967295U, ":0"}};
    for (const auto &c : cases) {
        EXPECT_STREQ(numeric_adapter_text(c.port).data(), c.text) << c.port;
    }
}

} // namespace

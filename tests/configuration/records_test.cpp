// The records themselves: what points into the file's text and what has a
// block of its own, what a changed value keeps, and that a failed
// allocation leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "configuration/configuration.h"
#include "configuration/records.h"
#include "render.h"
#include "store_fixture.h"
#include "support/allocation.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;
namespace support = vestrik::support;

// Whether text lies in one of the handle's blocks of file text.
bool in_file_text(const vestrik_configuration *handle, const char *text) {
    for (const Block *block = handle->texts; block != nullptr; block = block->next) {
        const char *start = reinterpret_cast<const char *>(block + 1);
        if (text >= start && text < start + block->size)
            return true;
    }
    return false;
}

TEST_F(StoreTest, RecordsReadFromTheFilePointIntoItsText) {
    Handle handle{open_with("# lead\n[s] # c\nk=v # t\nplain\n[no bracket #x\n")};
    ASSERT_TRUE(handle);
    const Section *s = handle->first_section->next;
    EXPECT_TRUE(in_file_text(handle.get(), handle->first_section->first->rest));
    EXPECT_TRUE(in_file_text(handle.get(), s->name));
    EXPECT_FALSE(s->own_name);
    EXPECT_TRUE(in_file_text(handle.get(), s->comment));
    const Entry *k = s->first;
    EXPECT_TRUE(in_file_text(handle.get(), k->key));
    EXPECT_TRUE(in_file_text(handle.get(), k->rest));
    EXPECT_EQ(k->own_key + k->own_rest, 0u);
    EXPECT_STREQ(k->next->key, "");
    // A name followed at once by its comment cannot be ended in place.
    EXPECT_TRUE(handle->last_section->own_name);
    EXPECT_STREQ(handle->last_section->name, "no bracket");
    EXPECT_STREQ(handle->last_section->comment, " #x");
    EXPECT_EQ(render(handle.get()), "<lead>(){|~|# lead}[s]( # c){k|v| # t}{|plain|}[no bracket]( #x)");
}

// The key stays where it was when the value changes, so that a key a walk
// handed out stays valid; the comment goes along with the new value.
TEST_F(StoreTest, AChangedValueKeepsItsKeyAndComment) {
    Handle handle{open_with("[s]\nk=v # t\n")};
    ASSERT_TRUE(handle);
    Entry *k = find(handle.get(), "s", "k");
    ASSERT_NE(k, nullptr);
    const char *key = k->key;
    for (const char *value : {"longer value", "", "x"}) {
        ASSERT_TRUE(set_value(k, value));
        EXPECT_EQ(k->key, key);
        EXPECT_EQ(*k->value(), value);
        EXPECT_EQ(k->comment(), " # t");
        EXPECT_EQ(k->own_rest, 1u);
    }
}

TEST_F(StoreTest, AppendedRecordsHaveTextsOfTheirOwn) {
    Handle handle{open_with("")};
    ASSERT_TRUE(handle);
    Section *s = append_section(handle.get(), std::string_view{"new"});
    ASSERT_NE(s, nullptr);
    std::string key = "k";
    Entry *k = append_entry(handle.get(), s, key, std::string_view{"1"});
    key = "changed"; // the record holds its own copy
    Entry *bare = append_entry(handle.get(), s, "", std::nullopt);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(render(handle.get()), "<lead>()[new](){k|1|}{|~|}");
    EXPECT_EQ(k->line, 0u);
    EXPECT_EQ(s->line, 0u);
    EXPECT_EQ(bare->own_key + bare->own_rest, 0u);
}

// Each allocation an append makes can fail; a failed one links nothing and
// keeps nothing (the leak checker sees the rest).
TEST_F(StoreTest, FailedAppendsLeaveNothing) {
    Handle handle{open_with("[s]\n")};
    ASSERT_TRUE(handle);
    Section *s = handle->last_section;
    const std::string before = render(handle.get());
    for (long nth = 0;; ++nth) {
        support::fail_allocation(nth);
        const Entry *made = append_entry(handle.get(), s, "key", std::string_view{"value"});
        support::fail_allocation(-1);
        if (made != nullptr) {
            EXPECT_GE(nth, 2) << "the key and the value are copies";
            break;
        }
        EXPECT_EQ(render(handle.get()), before);
        EXPECT_EQ(s->count, 0u);
    }
    const std::string with_entry = render(handle.get());
    for (long nth = 0;; ++nth) {
        support::fail_allocation(nth);
        const Section *made = append_section(handle.get(), std::string_view{"t"});
        support::fail_allocation(-1);
        if (made != nullptr) {
            break;
        }
        EXPECT_EQ(render(handle.get()), with_entry);
    }
}

TEST_F(StoreTest, RemovedEntriesAreTakenAgain) {
    Handle handle{open_with("[s]\na=1\nb=2\nc=3\n")};
    ASSERT_TRUE(handle);
    Section *s = handle->last_section;
    Entry *b = find_entry(s, "b");
    remove_entry(handle.get(), s, b);
    EXPECT_EQ(render(handle.get()), "<lead>()[s](){a|1|}{c|3|}");
    EXPECT_EQ(s->count, 2u);
    Entry *again = append_entry(handle.get(), s, "d", std::string_view{"4"});
    EXPECT_EQ(again, b);
    remove_entry(handle.get(), s, s->last);
    remove_entry(handle.get(), s, s->first);
    EXPECT_EQ(render(handle.get()), "<lead>()[s](){c|3|}");
    EXPECT_EQ(s->first, s->last);
}

} // namespace
} // namespace vestrik::testing

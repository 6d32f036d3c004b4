/*
 * Exercises the functions that make, link and free section and entry records directly, with no
 * file involved. Each test but the comment one hangs its records on a zero-filled handle, whose
 * close at the end of the test releases what is still linked. Allocation failures are injected by
 * number to learn the size and order of the blocks a record asks for, and are turned off again
 * before the test goes on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "configuration/configuration.h"
#include "render.h"
#include "support/allocation.h"
#include "support/strings.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;
namespace support = vestrik::support;

// A handle with no file behind it, released by close (never changed, so
// nothing is written).
struct BareHandle {
    // Zero-filled means no sections and a clear IsChanged. It comes from the library's allocator
    // because close is what gives it back.
    vestrik_configuration *handle = static_cast<vestrik_configuration *>(
        support::allocate_zeroed(sizeof(vestrik_configuration)));
    ~BareHandle() { close(handle); }
};

// A null predecessor puts the new section at the head, so b and then a give a, b. Then c goes
// after b, and the unnamed section, also after b, lands before c.
TEST(Records, SectionsLinkAtTheHeadOrAfterTheGivenOne) {
    BareHandle bare;
    configuration_section *b = section_alloc_new(bare.handle, nullptr, "b", nullptr);
    configuration_section *a = section_alloc_new(bare.handle, nullptr, "a", " # c");
    configuration_section *c = section_alloc_new(bare.handle, b, "c", "");
    section_alloc_new(bare.handle, b, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bare.handle->FirstSection, a);
    EXPECT_EQ(render(bare.handle), "[a]( # c)[b]()<lead>()[c]()");
}

// A missing key or comment is stored as empty text, but a missing value stays null (~), distinct
// from the empty value of m.
TEST(Records, EntriesCopyTheirTextsAndLinkInPlace) {
    BareHandle bare;
    configuration_section *section = section_alloc_new(bare.handle, nullptr, "s", nullptr);
    std::string key = "k";
    configuration_entry *first = entry_alloc_new(section, nullptr, key.c_str(), "1", " #c");
    key = "changed"; // the record holds its own copy
    entry_alloc_new(section, nullptr, nullptr, nullptr, nullptr);
    entry_alloc_new(section, first, "m", "", nullptr);
    EXPECT_EQ(render(bare.handle), "[s](){|~|}{k|1| #c}{m||}");
}

TEST(Records, FreeReturnsTheSuccessor) {
    BareHandle bare;
    configuration_section *first = section_alloc_new(bare.handle, nullptr, "a", nullptr);
    configuration_section *second = section_alloc_new(bare.handle, first, "b", nullptr);
    configuration_entry *one = entry_alloc_new(first, nullptr, "x", "1", nullptr);
    configuration_entry *two = entry_alloc_new(first, one, "y", "2", nullptr);
    EXPECT_EQ(configuration_entry_free(one), two);
    // The test relinks by hand after each free: Entries still has to lead to a live record when
    // the section is freed next, just as FirstSection must before close walks the list.
    first->Entries = two;
    EXPECT_EQ(configuration_section_free(first), second);
    bare.handle->FirstSection = second;
    EXPECT_EQ(configuration_entry_free(nullptr), nullptr);
    EXPECT_EQ(configuration_section_free(nullptr), nullptr);
}

TEST(Records, ReadLineHandleComment) {
    struct Case {
        const char *text;
        bool give_place;
        int result;
    };
    const Case cases[] = {
        {" # note", true, 1}, {"#", true, 1}, {"", true, 0}, {nullptr, true, 0}, {"x", false, 0},
    };
    for (const Case &c : cases) {
        char *comment = nullptr;
        EXPECT_EQ(configuration_read_line_handle_comment(c.text, c.give_place ? &comment : nullptr),
                  c.result);
        if (c.result == 1) {
            ASSERT_NE(comment, nullptr);
            EXPECT_STREQ(comment, c.text);
            EXPECT_NE(comment, c.text);
        } else {
            EXPECT_EQ(comment, nullptr);
        }
        // Also reached with null, in the cases that copied nothing.
        support::release_string(comment);
    }
    char *comment = nullptr;
    support::fail_allocation(0);
    // A failed copy gives the same 0 as a text without a comment, so the result alone does not
    // tell them apart.
    EXPECT_EQ(configuration_read_line_handle_comment("#x", &comment), 0);
    support::fail_allocation(-1);
    EXPECT_EQ(comment, nullptr);
}

// Records are made zero-filled at their own size; every text is one block of
// its length plus the terminator.
TEST(Records, AllocationSizes) {
    BareHandle bare;
    // Fails allocation nth, counted from 0, while make runs. The record functions give up at that
    // point, so the last size requested is that of the failed block; it can still be read after
    // injection is turned off.
    const auto size_of_allocation = [](long nth, auto make) {
        support::fail_allocation(nth);
        make();
        support::fail_allocation(-1);
        return support::last_allocation_size();
    };
    const auto section = [&] { return section_alloc_new(bare.handle, nullptr, "name", " #comment"); };
    // The order is record, comment, name: " #comment" takes 9 + 1 bytes and "name" 4 + 1. Changing
    // the order in section_alloc_new breaks these numbers.
    EXPECT_EQ(size_of_allocation(0, section), sizeof(configuration_section));
    EXPECT_EQ(size_of_allocation(1, section), std::strlen(" #comment") + 1);
    EXPECT_EQ(size_of_allocation(2, section), std::strlen("name") + 1);

    configuration_section *owner = section_alloc_new(bare.handle, nullptr, "s", nullptr);
    const auto entry = [&] { return entry_alloc_new(owner, nullptr, "key", "value!", ""); };
    EXPECT_EQ(size_of_allocation(0, entry), sizeof(configuration_entry));
    // Even an empty comment gets a block of its own, holding just the terminator.
    EXPECT_EQ(size_of_allocation(1, entry), 1U);
    EXPECT_EQ(size_of_allocation(2, entry), std::strlen("key") + 1);
    EXPECT_EQ(size_of_allocation(3, entry), std::strlen("value!") + 1);
    EXPECT_EQ(owner->Entries, nullptr); // every failed attempt left nothing behind
}

using RecordsDeathTest = ::testing::Test;

// EXPECT_DEATH runs each call in a child process and searches its error output for the text, so
// rewording an asserted condition or renaming its parameter fails this test.
TEST_F(RecordsDeathTest, MissingOutParametersAndSectionAreFatal) {
    BareHandle bare;
    configuration_entry *entry = nullptr;
    configuration_section *section = nullptr;
    EXPECT_DEATH(vestrik_configuration_find_data_ex(bare.handle, "s", "k", 0, nullptr, &section),
                 "LastEntry != NULL");
    EXPECT_DEATH(vestrik_configuration_find_data_ex(bare.handle, "s", "k", 0, &entry, nullptr),
                 "LastSection != NULL");
    EXPECT_DEATH(entry_alloc_new(nullptr, nullptr, "k", "v", nullptr), "CurrentSection != NULL");
}

} // namespace
} // namespace vestrik::testing

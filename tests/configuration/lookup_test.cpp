#include <gtest/gtest.h>

#include "configuration/configuration.h"
#include "render.h"
#include "store_fixture.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;

const char *const sample = "lead=0\n"
                           "[s]\n"
                           "# first comment\n"
                           "k=1\n"
                           "\n"
                           "k=2\n"
                           "Case=x\n"
                           "[s]\n"
                           "k=3\n"
                           "only=here\n"
                           "[t] # tail\n"
                           "a = spaced\n";

TEST_F(StoreTest, Lookups) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    struct Case {
        const char *section;
        const char *key;
        std::string expected;
    };
    const Case cases[] = {
        {"s", "k", "1"},               // first of two keys, first of two sections
        {"s", "only", "(missing)"},    // in the second [s], which no lookup reaches
        {"s", "", ""},                 // key "" finds the first comment line
        {"s", "case", "(missing)"},    // case matters
        {"S", "k", "(missing)"},
        {"t", "a", "(missing)"},       // the key is "a "
        {"t", "a ", " spaced"},
        {"", "lead", "(missing)"},     // the leading section has no name
        {"x", "k", "(missing)"},
        {nullptr, "k", "(missing)"},
        {"s", nullptr, "(missing)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(handle.get(), c.section, c.key), c.expected)
            << (c.section ? c.section : "(null)") << "/" << (c.key ? c.key : "(null)");
    }
}

TEST_F(StoreTest, EntriesKnowTheLineTheyWereReadFrom) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    struct Case {
        const char *section;
        const char *key;
        int line;
    };
    const Case cases[] = {
        {"s", nullptr, 2},    // the header of the first [s]
        {"s", "", 3},         // the comment line
        {"s", "k", 4},        // the first of two
        {"s", "Case", 7},
        {"t", nullptr, 11},
        {"t", "a ", 12},
        {"s", "only", 0},     // in the second [s], which no lookup reaches
        {"s", "missing", 0},
        {"x", nullptr, 0},
        {nullptr, "k", 0},
        {"", "lead", 0},      // the leading section has no name
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vestrik_configuration_line_of(handle.get(), c.section, c.key), c.line)
            << (c.section ? c.section : "(null)") << "/" << (c.key ? c.key : "(null)");
    }
    // What is added after opening was read from no line; a changed value
    // keeps its line.
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "new", "1"), 0);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "u", "k", "1"), 0);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "k", "9"), 0);
    EXPECT_EQ(vestrik_configuration_line_of(handle.get(), "s", "new"), 0);
    EXPECT_EQ(vestrik_configuration_line_of(handle.get(), "u", nullptr), 0);
    EXPECT_EQ(vestrik_configuration_line_of(handle.get(), "s", "k"), 4);
    EXPECT_EQ(vestrik_configuration_line_of(nullptr, "s", "k"), 0);
}

TEST_F(StoreTest, HandleKnowsItsPath) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::string(vestrik_configuration_path(handle.get())), path);
    EXPECT_EQ(vestrik_configuration_path(nullptr), nullptr);
}

TEST_F(StoreTest, GetDataStoresNothingOnFailure) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    char *untouched = reinterpret_cast<char *>(&handle);
    char *value = untouched;
    EXPECT_EQ(vestrik_configuration_get_data(handle.get(), "s", "missing", &value), 1);
    EXPECT_EQ(vestrik_configuration_get_data(handle.get(), nullptr, "k", &value), 1);
    EXPECT_EQ(vestrik_configuration_get_data(nullptr, "s", "k", &value), 1);
    EXPECT_EQ(value, untouched);
    EXPECT_EQ(vestrik_configuration_get_data(handle.get(), "s", "k", nullptr), 1);
}

TEST_F(StoreTest, GetDataHandsOutACopy) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    Text first;
    Text second;
    ASSERT_EQ(vestrik_configuration_get_data(handle.get(), "s", "k", first.out()), 0);
    ASSERT_EQ(vestrik_configuration_get_data(handle.get(), "s", "k", second.out()), 0);
    EXPECT_NE(first.text, second.text);
    EXPECT_NE(first.text, handle->FirstSection->Next->Entries->Next->Value);
    handle.reset(); // the copies outlive the handle
    EXPECT_EQ(first.str(), "1");
}

TEST_F(StoreTest, FindDataReportsNeighbours) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    configuration_section *first_s = handle->FirstSection->Next;
    configuration_entry *comment = first_s->Entries;
    configuration_entry *k1 = comment->Next;
    configuration_entry *blank = k1->Next;
    configuration_entry *casekey = blank->Next->Next;

    configuration_entry *last_entry = blank;
    configuration_section *last_section = first_s;
    EXPECT_EQ(vestrik_configuration_find_data_ex(handle.get(), "s", "", 0, &last_entry, &last_section),
              comment);
    EXPECT_EQ(last_entry, nullptr);
    EXPECT_EQ(last_section, first_s);

    EXPECT_EQ(vestrik_configuration_find_data_ex(handle.get(), "s", "k", 0, &last_entry, &last_section),
              k1);
    EXPECT_EQ(last_entry, comment);

    EXPECT_EQ(vestrik_configuration_find_data_ex(handle.get(), "s", "no", 0, &last_entry, &last_section),
              nullptr);
    EXPECT_EQ(last_entry, casekey);
    EXPECT_EQ(last_section, first_s);

    EXPECT_EQ(vestrik_configuration_find_data_ex(handle.get(), "none", "k", 0, &last_entry, &last_section),
              nullptr);
    EXPECT_EQ(last_entry, nullptr);
    EXPECT_EQ(last_section, nullptr);

    // With the create flag, the missing entry is linked after the last one.
    configuration_entry *made =
        vestrik_configuration_find_data_ex(handle.get(), "s", "no", 1, &last_entry, &last_section);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(casekey->Next, made);
    EXPECT_EQ(last_entry, casekey);
    EXPECT_EQ(made->Value, nullptr);
    EXPECT_STREQ(made->EntryComment, "");
}

TEST_F(StoreTest, FindSectionCreatesAtTheEnd) {
    Handle handle{open_with("[a]\n[b]\n")};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_find_section(handle.get(), nullptr, 1), nullptr);
    EXPECT_EQ(vestrik_configuration_find_section(handle.get(), "c", 0), nullptr);
    configuration_section *c = vestrik_configuration_find_section(handle.get(), "c", 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vestrik_configuration_find_section(handle.get(), "c", 0), c);
    EXPECT_EQ(render(handle.get()), "<lead>()[a]()[b]()[c]()");
}

} // namespace
} // namespace vestrik::testing

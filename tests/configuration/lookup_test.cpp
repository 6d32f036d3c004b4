/*
 * Checks how names are resolved to sections, entries, values and line numbers, first on one fixed
 * sample and then in a long random run. Throughout, the first section of a name and the first key
 * in it win, and a later section of the same name is not searched even when the first lacks the
 * key. Some tests follow the handle's linked lists directly to compare pointers. The random run
 * applies each edit to a handle and to a plain model, compares their answers along the way and
 * finally compares the written file with the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
        // "(missing)" is what lookup gives when nothing is found, which keeps a missing key apart
        // from one found with an empty value.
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
        // A null key asks for the line of the section's header.
        const char *key;
        // 0 stands for no line: the name was not found, or the entry was added after the file was
        // read.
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
    // Any non-null address that no returned string can have will do; it is compared but never read
    // through. A null start value would not reveal a failing call that sets the pointer to null.
    char *untouched = reinterpret_cast<char *>(&handle);
    char *value = untouched;
    EXPECT_EQ(vestrik_configuration_get_data(handle.get(), "s", "missing", &value), 1);
    EXPECT_EQ(vestrik_configuration_get_data(handle.get(), nullptr, "k", &value), 1);
    EXPECT_EQ(vestrik_configuration_get_data(nullptr, "s", "k", &value), 1);
    EXPECT_EQ(value, untouched);
    // The key exists here, so the missing place for the result is what makes the call fail.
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
    // The chain goes from the leading section to [s], past its comment line to k=1, and so
    // compares the copy with the pointer held by the entry itself.
    EXPECT_NE(first.text, handle->first_section->next->first->next->rest);
    // The handle must go before the text is read, or a pointer into its memory would pass as a
    // copy.
    handle.reset(); // the copies outlive the handle
    EXPECT_EQ(first.str(), "1");
}

TEST_F(StoreTest, FindGivesTheFirstOfANameAndAppendLinksAtTheEnd) {
    Handle handle{open_with(sample)};
    ASSERT_TRUE(handle);
    // The list starts with the nameless section for lines above the first header, so the first [s]
    // is its second element.
    Section *first_s = handle->first_section->next;
    Entry *comment = first_s->first;
    Entry *k1 = comment->next;
    EXPECT_EQ(find_section(handle.get(), "s"), first_s);
    // A null name finds nothing, not even the leading section, which has no name.
    EXPECT_EQ(find_section(handle.get(), nullptr), nullptr);
    EXPECT_EQ(find_entry(first_s, ""), comment);
    EXPECT_EQ(find_entry(first_s, "k"), k1);
    // This miss comes before "no" is appended on purpose of order: the same search must succeed
    // afterwards, so a failed search may not be remembered.
    EXPECT_EQ(find_entry(first_s, "no"), nullptr);
    EXPECT_EQ(find_entry(nullptr, "k"), nullptr);
    EXPECT_EQ(find(handle.get(), "t", "a "), handle->last_section->first);

    // An entry can exist without a value. It is still found by its key, but value() is empty,
    // unlike an entry whose value is the empty text.
    Entry *made = append_entry(handle.get(), first_s, "no", std::nullopt);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(first_s->last, made);
    EXPECT_EQ(find_entry(first_s, "no"), made);
    EXPECT_FALSE(made->value());
    EXPECT_EQ(made->comment(), "");
    Section *c = append_section(handle.get(), std::string_view{"c"});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(handle->last_section, c);
    EXPECT_EQ(find_section(handle.get(), "c"), c);
}

// The tables answer as a walk of the lists would, whatever was read, added
// and removed: a random run against a plain model of the file, with enough
// sections and keys for both kinds of table and names that repeat.
TEST_F(StoreTest, TablesAnswerAsTheListsDo) {
    using Keys = std::vector<std::pair<std::string, std::string>>;
    // An ordered vector, not a map, because repeated names must stay and both the first match and
    // the written file depend on order.
    std::vector<std::pair<std::string, Keys>> model;
    std::string content;
    for (int s = 0; s < 120; ++s) {
        // The 120 sections share 40 names, so each name occurs three times: s7 is made at s = 7,
        // 47 and 87.
        const std::string name = "s" + std::to_string(s % 40);
        Keys keys;
        content += "[" + name + "]\n";
        // One section gets 300 keys over 150 names, so k0 to k149 occur twice in it; the others
        // get k0, k1 and k2.
        const int count = s == 7 ? 300 : 3;
        for (int k = 0; k < count; ++k) {
            // Values are unique at the start, so an answer from the wrong duplicate shows. In the
            // first s7, k0 is 7000 and its repeat is 7150, while the next s7 holds 47000.
            keys.emplace_back("k" + std::to_string(k % 150), std::to_string(s * 1000 + k));
            content += keys.back().first + "=" + keys.back().second + "\n";
        }
        model.emplace_back(name, keys);
    }
    Handle handle{open_with(content)};
    ASSERT_TRUE(handle);
    const auto model_value = [&](const std::string &section, const std::string &key) -> std::string {
        for (const auto &[name, keys] : model) {
            if (name != section)
                continue;
            for (const auto &[k, v] : keys)
                if (k == key)
                    return v;
            // The search ends with the first section of the name, even if a later one has the key.
            return "(missing)";
        }
        return "(missing)";
    };
    // The fixed seed repeats the same run each time. Taking the remainder of the raw numbers in
    // pick keeps it the same across standard libraries, whose distributions may differ.
    std::mt19937 random{20270102};
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        // The ranges go beyond what the file holds: s40 to s44 and k150 to k159 are absent at
        // first, so stores create them and removals also meet missing names.
        const std::string section = "s" + std::to_string(pick(45));
        const std::string key = "k" + std::to_string(pick(160));
        // Of ten values, five store, three remove an entry, one removes a section and one compares
        // the answers.
        const int what = pick(10);
        if (what < 5) {
            const std::string value = std::to_string(step);
            ASSERT_EQ(vestrik_configuration_set_data(handle.get(), section.c_str(), key.c_str(), value.c_str()), 0);
            auto found = std::find_if(model.begin(), model.end(), [&](const auto &s) { return s.first == section; });
            if (found == model.end()) {
                model.emplace_back(section, Keys{});
                // Appending may move the vector's elements and invalidate found, so it is taken
                // again from the end.
                found = model.end() - 1;
            }
            auto entry = std::find_if(found->second.begin(), found->second.end(),
                                      [&](const auto &k) { return k.first == key; });
            if (entry == found->second.end())
                found->second.emplace_back(key, value);
            else
                entry->second = value;
        } else if (what < 8) {
            auto found = std::find_if(model.begin(), model.end(), [&](const auto &s) { return s.first == section; });
            bool removed = false;
            if (found != model.end()) {
                auto entry = std::find_if(found->second.begin(), found->second.end(),
                                          [&](const auto &k) { return k.first == key; });
                if (entry != found->second.end()) {
                    // Just the first match goes, which uncovers its repeat: once 7000 is removed
                    // from s7, k0 must answer 7150. A table that dropped the name altogether would
                    // fail here.
                    found->second.erase(entry);
                    removed = true;
                }
            }
            ASSERT_EQ(vestrik_configuration_entry_remove(handle.get(), section.c_str(), key.c_str()), removed ? 0 : 1);
        } else if (what == 8) {
            auto found = std::find_if(model.begin(), model.end(), [&](const auto &s) { return s.first == section; });
            // The next section of the same name takes over after a removal, so s7 then answers
            // from the one made at s = 47.
            ASSERT_EQ(vestrik_configuration_section_remove(handle.get(), section.c_str()), found != model.end() ? 0 : 1);
            if (found != model.end())
                model.erase(found);
        } else {
            // Compares 225 lookups: five keys in each of 45 names. The keys k0 to k2 were in every
            // section at the start, and the two random ones reach the large section and absent
            // keys.
            for (int s = 0; s < 45; ++s) {
                const std::string name = "s" + std::to_string(s);
                for (const int k : {0, 1, 2, pick(160), pick(160)}) {
                    const std::string probe = "k" + std::to_string(k);
                    ASSERT_EQ(lookup(handle.get(), name.c_str(), probe.c_str()), model_value(name, probe))
                        << "step " << step << " " << name << "/" << probe;
                }
            }
        }
    }
    // And the file written back holds the model, line for line.
    std::string expected;
    // A section whose entries have all been removed still contributes its header. The removals
    // reach the file because stores in the same run marked the handle as changed.
    for (const auto &[name, keys] : model) {
        expected += "[" + name + "]\n";
        for (const auto &[k, v] : keys)
            expected += k + "=" + v + "\n";
    }
    ASSERT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), expected);
}

} // namespace
} // namespace vestrik::testing

/*
 * Edits small configurations through the C interface and compares the file that is left, byte for
 * byte, with the expected text. Two tables drive the stores and the removals, and single tests
 * cover the walks and the moment at which an edit reaches the disk. The rule behind them is that
 * edits live in the handle until it is closed, and that close rewrites the file after a store but
 * not after removals alone. Tests that check the file pass handle.release() to close, so that the
 * wrapper no longer owns a handle that is already closed.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "configuration/configuration.h"
#include "store_fixture.h"

namespace vestrik::testing {
namespace {

using namespace vestrik::configuration;

// One store and its outcome. A null value is accepted and stored as an empty one, while a null
// section or key makes the call fail.
struct Store {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *value;
    // 0 when the text was stored, 1 when the call was refused; a refused row expects its content
    // back unchanged in written.
    int result;
    std::string written; // the file after close
    // Shown by name in test output.
    friend void PrintTo(const Store &c, std::ostream *out) { *out << c.name; }
};

class SetDataTest : public StoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(SetDataTest, StoresAndWritesBack) {
    const Store &s = GetParam();
    Handle handle{open_with(s.content)};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_set_data(handle.get(), s.section, s.key, s.value), s.result);
    if (s.result == 0) {
        EXPECT_EQ(lookup(handle.get(), s.section, s.key), s.value != nullptr ? s.value : "");
    } else {
        // A refused store must not mark the handle as changed, or the close below would rewrite a
        // file that nobody edited.
        EXPECT_EQ(handle->changed, false);
    }
    // Close succeeds after a refused store too: the refusal was reported by set_data and leaves
    // nothing to write.
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), s.written);
}

// Comment and blank lines are entries with an empty key, which explains several rows. In
// NewKeyAfterBlankLine the blank line belongs to [s], so b=2 lands behind it and before [t]. In
// CommentLineGetsAValue the key "" finds "# c", and the value goes in front of the comment, giving
// "x# c". In LeadingKeyUnreachable the a=1 above the first header is not part of [s], so a second
// a is added there.
INSTANTIATE_TEST_SUITE_P(
    Values, SetDataTest,
    ::testing::Values(
        Store{"NewSectionAtTheEnd", "a=1\n", "extra", "k", "v", 0, "a=1\n[extra]\nk=v\n"},
        Store{"CommentSurvives", "[s]\na=1 # note\n", "s", "a", "2", 0, "[s]\na=2 # note\n"},
        Store{"NoValueStoresEmpty", "[s]\na=1 # note\n", "s", "a", nullptr, 0, "[s]\na= # note\n"},
        Store{"NewKeyAfterBlankLine", "[s]\na=1\n\n[t]\n", "s", "b", "2", 0, "[s]\na=1\n\nb=2\n[t]\n"},
        Store{"FirstOfDuplicateKeys", "[s]\nk=1\nk=1\n", "s", "k", "2", 0, "[s]\nk=2\nk=1\n"},
        Store{"LeadingKeyUnreachable", "a=1\n[s]\n", "s", "a", "2", 0, "a=1\n[s]\na=2\n"},
        Store{"EmptyFile", "", "s", "k", "v", 0, "[s]\nk=v\n"},
        Store{"CommentLineGetsAValue", "[s]\n# c\n", "s", "", "x", 0, "[s]\nx# c\n"},
        Store{"NoSection", "[s]\na=1\n", nullptr, "a", "2", 1, "[s]\na=1\n"},
        Store{"NoKey", "[s]\na=1\n", "s", nullptr, "2", 1, "[s]\na=1\n"},
        // Texts the file could not give back as they were stored are refused:
        // an LF would inject lines, a "#" or trailing white space would turn
        // into a comment, a key with "=" or "[" would read as another line.
        Store{"LineFeedInValue", "[s]\na=1\n", "s", "a", "1\n[plugins]", 1, "[s]\na=1\n"},
        Store{"LineFeedInKey", "[s]\n", "s", "a\nb", "1", 1, "[s]\n"},
        Store{"LineFeedInSection", "[s]\n", "s\n", "a", "1", 1, "[s]\n"},
        Store{"HashInValue", "[s]\na=1\n", "s", "a", "#fff", 1, "[s]\na=1\n"},
        Store{"TrailingSpaceInValue", "[s]\na=1\n", "s", "a", "2 ", 1, "[s]\na=1\n"},
        Store{"HashInKey", "[s]\n", "s", "a#b", "1", 1, "[s]\n"},
        Store{"EqualsInKey", "[s]\n", "s", "a=b", "1", 1, "[s]\n"},
        Store{"KeyLikeAHeader", "[s]\n", "s", "[k", "1", 1, "[s]\n"},
        Store{"HashInSection", "[s]\n", "s#x", "a", "1", 1, "[s]\n"},
        Store{"EmptyKeyValueLikeAHeader", "[s]\n\n", "s", "", "[x", 1, "[s]\n\n"},
        Store{"EmptyKeyValueWithEquals", "[s]\n\n", "s", "", "=v", 0, "[s]\n=v\n"},
        Store{"SpacesInsideAreFine", "[s]\n", "my section", " key ", "a b", 0,
              "[s]\n[my section]\n key =a b\n"},
        Store{"BracketInSectionName", "[s]\n", "a]b", "k", "1", 0, "[s]\n[a]b]\nk=1\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A store counts as a change even when the value is equal to the old one, so close writes the
// handle's content over whatever the file holds by then.
TEST_F(StoreTest, StoringTheSameValueStillWrites) {
    Handle handle{open_with("[s]\na=1\n")};
    ASSERT_TRUE(handle);
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "s", "a", "1"), 0);
    // Without this outside change the file would read the same whether or not close wrote it, and
    // the test could not tell the two apart.
    write_file(path, "changed elsewhere\n");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), "[s]\na=1\n");
}

// Records what the walks hand over; stops on the call numbered stop_at.
struct Walk {
    std::vector<std::string> seen;
    // Calls are counted from 1, so the default 0 matches no call and the walk runs to its end.
    int stop_at = 0;
    // Any nonzero value stops a walk. The tests use 5 and -1 to show that the walk itself then
    // returns 1, not the callback's value.
    int stop_with = 5;

    // The text is stored before the count is compared, so the call that stops the walk is in seen
    // as well: stop_at = 2 leaves two texts.
    int record(const char *text) {
        seen.push_back(text != nullptr ? text : "(none)");
        return static_cast<int>(seen.size()) == stop_at ? stop_with : 0;
    }
    // The walks take a plain function pointer, so the object travels as context, which must point
    // to a Walk.
    static int section(configuration_handle, const char *name, void *context) {
        return static_cast<Walk *>(context)->record(name);
    }
    static int entry(configuration_handle, const char *section, const char *key, void *context) {
        return static_cast<Walk *>(context)->record((std::string(section) + ":" + key).c_str());
    }
};

// Holds a key before the first header, a comment and a blank line inside [a], an empty [b] and a
// second [a]. A section walk reports both [a]s, while an entry walk of "a" stays in the first one
// and never reaches z.
const char *const walked = "top=1\n[a]\n# c\nx=1\n\ny=2\n[b]\n[a]\nz=3\n";

TEST_F(StoreTest, SectionWalk) {
    Handle handle{open_with(walked)};
    ASSERT_TRUE(handle);
    Walk all;
    EXPECT_EQ(vestrik_configuration_enum_sections(handle.get(), Walk::section, &all), 0);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"(none)", "a", "b", "a"}));

    Walk stopped;
    stopped.stop_at = 2;
    EXPECT_EQ(vestrik_configuration_enum_sections(handle.get(), Walk::section, &stopped), 1);
    EXPECT_EQ(stopped.seen, (std::vector<std::string>{"(none)", "a"}));
}

TEST_F(StoreTest, EntryWalk) {
    Handle handle{open_with(walked)};
    ASSERT_TRUE(handle);
    Walk all;
    EXPECT_EQ(vestrik_configuration_enum_data(handle.get(), "a", Walk::entry, &all), 0);
    // The two texts without a key are the comment line and the blank line, reported in file order
    // among the real keys.
    EXPECT_EQ(all.seen, (std::vector<std::string>{"a:", "a:x", "a:", "a:y"}));

    Walk stopped;
    stopped.stop_at = 2;
    stopped.stop_with = -1;
    EXPECT_EQ(vestrik_configuration_enum_data(handle.get(), "a", Walk::entry, &stopped), 1);
    EXPECT_EQ(stopped.seen.size(), 2U);

    // An empty section, a missing one and a null name look alike to the caller: result 0 and no
    // call. The cast gives the list a single element type, which a bare nullptr would prevent.
    for (const char *section : {"b", "missing", static_cast<const char *>(nullptr)}) {
        Walk none;
        EXPECT_EQ(vestrik_configuration_enum_data(handle.get(), section, Walk::entry, &none), 0);
        EXPECT_TRUE(none.seen.empty());
    }
}

// A walk goes on from the Next the record holds when the callback returns,
// so a section stored during the walk is visited too.
TEST_F(StoreTest, WalkSeesSectionsAddedByTheCallback) {
    Handle handle{open_with("[a]\n")};
    ASSERT_TRUE(handle);
    struct Adder {
        std::vector<std::string> seen;
        static int call(configuration_handle h, const char *name, void *context) {
            auto *self = static_cast<Adder *>(context);
            self->seen.push_back(name != nullptr ? name : "(none)");
            // The first call is for the nameless leading section, which exists although nothing
            // precedes [a]. The new section is therefore linked behind "a" before the walk gets
            // there.
            if (self->seen.size() == 1) {
                vestrik_configuration_set_data(h, "added", "k", "v");
            }
            return 0;
        }
    } adder;
    EXPECT_EQ(vestrik_configuration_enum_sections(handle.get(), Adder::call, &adder), 0);
    EXPECT_EQ(adder.seen, (std::vector<std::string>{"(none)", "a", "added"}));
}

// One removal and its outcome. The content in written leaves out the [zz] section, which the test
// appends itself.
struct Removal {
    const char *name;
    std::string content;
    const char *section;
    const char *key; // nullptr: remove the section
    int result;
    std::string written; // after a later set_data of [zz] k=v and close
    // Shown by name in test output.
    friend void PrintTo(const Removal &c, std::ostream *out) { *out << c.name; }
};

class RemovalTest : public StoreTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(RemovalTest, RemovesAndWritesBackWithoutTheLines) {
    const Removal &r = GetParam();
    Handle handle{open_with(r.content)};
    ASSERT_TRUE(handle);
    // The key picks the function, so the row with neither section nor key tests section_remove
    // with a null name.
    const int result = r.key != nullptr
                           ? vestrik_configuration_entry_remove(handle.get(), r.section, r.key)
                           : vestrik_configuration_section_remove(handle.get(), r.section);
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(handle->changed, false); // a removal alone changes nothing on disk
    // This store is what makes close write the file. It also appends behind the removal: after
    // LastSection has taken out [c], [zz] must be linked to [b], which fails if the list's end
    // still points at the removed section.
    ASSERT_EQ(vestrik_configuration_set_data(handle.get(), "zz", "k", "v"), 0);
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), r.written + "[zz]\nk=v\n");
}

const char *const three = "x=0\n[a]\na=1\n[b]\nb=1\n[c]\nc=1\n";
const char *const entries = "[s]\nk=1\nm=2\nk=3\nn=4\n";

// The rows take sections and entries from different places in their lists, since unlinking differs
// at the ends. With duplicate keys the first one goes: removing k drops k=1 and leaves k=3.
INSTANTIATE_TEST_SUITE_P(
    Removals, RemovalTest,
    ::testing::Values(
        Removal{"MiddleSection", three, "b", nullptr, 0, "x=0\n[a]\na=1\n[c]\nc=1\n"},
        Removal{"FirstNamedSection", three, "a", nullptr, 0, "x=0\n[b]\nb=1\n[c]\nc=1\n"},
        Removal{"LastSection", three, "c", nullptr, 0, "x=0\n[a]\na=1\n[b]\nb=1\n"},
        Removal{"MissingSection", three, "d", nullptr, 1, three},
        Removal{"NoSectionName", three, nullptr, nullptr, 1, three},
        Removal{"FirstEntryOfDuplicates", entries, "s", "k", 0, "[s]\nm=2\nk=3\nn=4\n"},
        Removal{"MiddleEntry", entries, "s", "m", 0, "[s]\nk=1\nk=3\nn=4\n"},
        Removal{"LastEntry", entries, "s", "n", 0, "[s]\nk=1\nm=2\nk=3\n"},
        Removal{"MissingEntry", entries, "s", "q", 1, entries},
        Removal{"EntryOfMissingSection", entries, "t", "k", 1, entries}),
    [](const auto &info) { return std::string(info.param.name); });

// Removed sections and entries are gone for lookups on this handle at once, yet the file keeps
// them, because no store follows before the close.
TEST_F(StoreTest, RemovalAloneLeavesTheFile) {
    Handle handle{open_with(three)};
    ASSERT_TRUE(handle);
    EXPECT_EQ(vestrik_configuration_section_remove(handle.get(), "a"), 0);
    EXPECT_EQ(vestrik_configuration_entry_remove(handle.get(), "b", "b"), 0);
    EXPECT_EQ(lookup(handle.get(), "a", "a"), "(missing)");
    EXPECT_EQ(vestrik_configuration_close(handle.release()), 0);
    EXPECT_EQ(read_file(path), three);
}

} // namespace
} // namespace vestrik::testing

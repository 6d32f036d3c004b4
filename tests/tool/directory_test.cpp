// The "$" listing parser: entries, flags, the header, and listings that are
// cut short or malformed.
#include "directory.h"
#include "failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace vestrik::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One BASIC line: link, line number, PETSCII text, end byte.
void add_line(Bytes &listing, unsigned number, const std::string &text) {
    // The link only has to differ from zero, which would end the program. The line number, here
    // the block count, has its low byte first: 300 is 0x012c and goes in as 0x2c, 0x01.
    listing.insert(listing.end(),
                   {0x01, 0x01, static_cast<std::uint8_t>(number & 0xff), static_cast<std::uint8_t>(number >> 8)});
    listing.insert(listing.end(), text.begin(), text.end());
    listing.push_back(0);
}

Bytes sample_listing() {
    // The load address, low byte first: 0x0401. The first line is the disk's header, the last the
    // free blocks, and those between are files.
    Bytes listing{0x01, 0x04};
    add_line(listing, 0, "\x12\"GAMES           \" G1 2A");
    add_line(listing, 12, "   \"PACMAN\"           PRG  ");
    add_line(listing, 3, "    \"NOTES\"           *SEQ  ");
    add_line(listing, 300, "  \"BIG FILE\"         USR< ");
    add_line(listing, 349, "BLOCKS FREE.             ");
    // A zero link where the next line would start ends the listing.
    listing.insert(listing.end(), {0, 0});
    return listing;
}

TEST(DirectoryTest, ListingBecomesEntries) {
    const Directory directory = parse_listing(sample_listing());
    EXPECT_EQ(directory.disk_name, "games");
    EXPECT_EQ(directory.disk_id, "g1");
    EXPECT_EQ(directory.dos_type, "2a");
    // Fatal, since the loop below indexes three entries whatever the parser found.
    ASSERT_EQ(directory.files.size(), 3u);
    struct Expected {
        unsigned blocks;
        const char *name;
        const char *type;
        bool closed;
        bool locked;
    };
    // The flags come from the signs around the type: "*SEQ" gives closed false, "USR<" gives
    // locked true.
    const Expected expected[] = {
        {12, "pacman", "prg", true, false}, {3, "notes", "seq", false, false}, {300, "big file", "usr", true, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(directory.files[i].blocks, expected[i].blocks);
        EXPECT_EQ(directory.files[i].name, expected[i].name);
        EXPECT_EQ(directory.files[i].type, expected[i].type);
        EXPECT_EQ(directory.files[i].closed, expected[i].closed) << expected[i].name;
        EXPECT_EQ(directory.files[i].locked, expected[i].locked) << expected[i].name;
    }
    EXPECT_EQ(directory.blocks_free, 349u);

    std::ostringstream text;
    print_directory(text, directory);
    // The count is filled up to five columns and the type keeps its column, with '*' in the place
    // before it and '<' or a blank behind. The header keeps the padding of the disk name that
    // disk_name drops.
    EXPECT_EQ(text.str(), "0 \"games           \" g1 2a\n"
                          "12   \"pacman\"           prg \n"
                          "3    \"notes\"           *seq \n"
                          "300  \"big file\"         usr<\n"
                          "349 blocks free.\n");
}

TEST(DirectoryTest, ListingCutAnywhereGivesWhatItHeld) {
    const Bytes full = sample_listing();
    // Runs from nothing at all to the full listing, so the cut falls once in every link, number,
    // name and end byte. None may throw or yield more than the three files.
    for (size_t length = 0; length <= full.size(); ++length) {
        const Directory directory = parse_listing(std::span(full.data(), length));
        EXPECT_LE(directory.files.size(), 3u);
    }
    const Bytes garbage(300, 0x22); // quotes everywhere, no line ends
    EXPECT_TRUE(parse_listing(garbage).files.empty());
}

// JSON shows names in Unicode whatever the terminal: £ ↑ ← as their escapes,
// a quote escaped, a byte without a typed form as '?'.
TEST(DirectoryTest, JsonEscapesNames) {
    Directory directory;
    // The two 0xa0 bytes at the end are padding: the name expected below stops at the pound sign.
    directory.disk_name_bytes = "A\"B\x5c\xa0\xa0";
    // The byte 0x01 can only be shown as '?', so name_hex has to carry what the name loses: 58 01
    // 59.
    directory.files.push_back({1, "x?y", "X\x01Y", "", "prg", true, false});
    directory.files.push_back({1, "abc", "ABC", ",8,1", "prg", true, false});
    // The stored name is the ASCII form, yet the JSON must show £↑←, so it has to be made from the
    // bytes.
    directory.files.push_back({1, "\\^_", "\x5c\x5e\x5f", "", "prg", true, false});
    std::ostringstream json;
    print_directory_json(json, directory);
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"name\": \"a\\\"b\\u00a3\""));
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"name\": \"x?y\""));
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"name_hex\": \"580159\""));
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"name\": \"\\u00a3\\u2191\\u2190\""));
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"behind_quote\": \",8,1\""));
    // Nothing set blocks_free in this directory: null keeps an unknown total apart from a full
    // disk with 0 blocks free.
    EXPECT_THAT(json.str(), ::testing::HasSubstr("\"blocks_free\": null"));
    std::ostringstream text;
    print_directory(text, directory);
    // What stands behind the quote uses up padding, so the type stays in its column: 5 + 4
    // characters and 10 blanks make 19, as do 8 and 11 for "pacman" above.
    EXPECT_THAT(text.str(), ::testing::HasSubstr("1    \"abc\",8,1          prg \n"));
}

TEST(DirectoryTest, HexNamesRoundTrip) {
    // The length is given because the name holds a zero byte; without it the string would end
    // after "MID".
    const std::string bytes("MID\0D\xa0", 6);
    EXPECT_EQ(to_hex(bytes), "4d49440044a0");
    EXPECT_EQ(from_hex("4d49440044A0"), bytes);
    for (const char *bad : {"", "4", "4g", "4d 49"})
        EXPECT_THROW(from_hex(bad), Failure) << bad;
}

TEST(DirectoryTest, PatternsMatchAsTheDriveMatches) {
    const Directory directory = parse_listing(sample_listing());
    struct Case {
        const char *pattern;
        const char *found; // nullptr: no match
    };
    const Case cases[] = {{"pacman", "pacman"}, {"pac", nullptr},        {"pac*", "pacman"}, {"*", "pacman"},
                          {"n?tes", "notes"},   {"notes?", nullptr},     {"b*", "big file"}, {"pacmanx", nullptr},
                          {"?????", "notes"},   {"big file", "big file"}};
    for (const Case &c : cases) {
        const DirectoryEntry *entry = find_entry(directory, typed_to_petscii(c.pattern, "the pattern", ""));
        EXPECT_EQ(entry ? entry->name : "(none)", c.found ? c.found : "(none)") << c.pattern;
    }
}

// The tool's own mapping of typed names, both ways.
TEST(DirectoryTest, NamesTypedAndShown) {
    struct Case {
        const char *typed;
        std::string bytes;
        const char *ascii; // shown without UTF-8
    };
    // Some literals are split because \x takes in every hex digit that follows: in "\x5bDEMO" it
    // would swallow the D and the E as well.
    const Case cases[] = {
        {"abc", "ABC", "abc"},
        {"ABC", "\xc1\xc2\xc3", "ABC"},
        {"[demo]", "\x5b" "DEMO\x5d", "[demo]"},
        {"\u00a3\u2191\u2190", "\x5c\x5e\x5f", "\\^_"},
        {" !\"#$%&'()*+,-./09:;<=>?@", " !\"#$%&'()*+,-./09:;<=>?@", " !\"#$%&'()*+,-./09:;<=>?@"},
        {"a\u00a0b", "A\xa0" "B", "a b"},
        {"a\xa0" "b", "A\xa0" "B", "a b"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(typed_to_petscii(c.typed, "the name", ""), c.bytes) << c.typed;
        EXPECT_EQ(shown_text(c.bytes, Charset::ascii), c.ascii) << c.typed;
        // Both no-break space rows are left out, as the UTF-8 form also contains the byte 0xa0.
        // The two typed forms give the same byte, so the way back cannot return both.
        if (std::string(c.typed).find('\xa0') == std::string::npos) {
            EXPECT_EQ(shown_text(c.bytes, Charset::unicode), c.typed) << c.typed;
        }
    }
    // Bytes without a typed form show as '?', the drive's any-one-character.
    EXPECT_EQ(shown_text(std::string("\x00\x0d\x61\x7b\x7f\x80\xc0\xdb\xe1\xff", 10), Charset::unicode), "??????????");
}

TEST(DirectoryTest, CharactersWithoutAPetsciiFormAreRefusedByPosition) {
    struct Case {
        const char *typed;
        const char *message;
    };
    // Positions count characters, not bytes: in "£é" the first takes two bytes, yet é stands at 2.
    // A byte that is not UTF-8, like the lone 0xc3, is named by its value instead of as a
    // character.
    const Case cases[] = {
        {"a\tb", "holds the control character U+0009 at position 2"},
        {"x\\", "holds '\\' (U+005C) at position 2"},
        {"_", "holds '_' (U+005F) at position 1"},
        {"a{", "holds '{' (U+007B) at position 2"},
        {"a}", "holds '}' (U+007D)"},
        {"|", "holds '|' (U+007C)"},
        {"~", "holds '~' (U+007E)"},
        {"^", "holds '^' (U+005E)"},
        {"`", "holds '`' (U+0060)"},
        {"\u00c4\u00d6\u00dc", "holds '\u00c4' (U+00C4) at position 1"},
        {"\u00a3\u00e9", "holds '\u00e9' (U+00E9) at position 2"},
        {"ab\xc3", "the name \"ab\\xc3\" holds the byte 0xc3 (no UTF-8 text) at position 3"},
    };
    for (const Case &c : cases) {
        try {
            // Must throw; the line after it is reached only when the name was accepted. The last
            // argument is the advice, which the --hex check below expects to find in the message.
            typed_to_petscii(c.typed, "the name", "give NAME as its bytes with --hex");
            ADD_FAILURE() << c.typed << " was taken";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.status(), exit_usage);
            EXPECT_THAT(failure.what(), ::testing::HasSubstr(c.message)) << c.typed;
            EXPECT_THAT(failure.what(), ::testing::HasSubstr("--hex")) << c.typed;
        }
    }
}

} // namespace
} // namespace vestrik::tool

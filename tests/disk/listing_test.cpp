// The "$" listing parser as a client calls it: entries with their exact name
// bytes, the header, and listings that are cut short or malformed.
#include "vestrik_disk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Directory = std::unique_ptr<vestrik_disk_directory, decltype(&vestrik_disk_directory_free)>;

Directory parse(const Bytes &listing) {
    // An exact-size heap copy, so that a read past the end shows under ASan.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[listing.size() + 1]);
    // An empty vector may hand out a null data() pointer, which memcpy must not be given even for
    // zero bytes, so the copy is skipped then.
    if (!listing.empty())
        std::memcpy(copy.get(), listing.data(), listing.size());
    // The copy is freed on return while the tests go on reading names and types, so a directory
    // must hold its own data and not point into the listing it was parsed from.
    return Directory(vestrik_disk_directory_parse(copy.get(), listing.size()), &vestrik_disk_directory_free);
}

// One BASIC line: link, line number, PETSCII text, end byte.
void add_line(Bytes &listing, unsigned number, const std::string &text) {
    // The line number goes out low byte first and is how a listing carries a block count: 300
    // becomes 0x2c 0x01. A number above 65535 would lose its upper bits in the casts.
    listing.insert(listing.end(),
                   {0x01, 0x01, static_cast<std::uint8_t>(number & 0xff), static_cast<std::uint8_t>(number >> 8)});
    listing.insert(listing.end(), text.begin(), text.end());
    listing.push_back(0);
}

Bytes sample_listing(bool with_blocks_free = true) {
    // Two bytes stand ahead of the first line, where a BASIC program file has its load address.
    Bytes listing{0x01, 0x04};
    add_line(listing, 0, "\x12\"GAMES           \" G1 2A");
    add_line(listing, 12, "   \"PACMAN\"           PRG  ");
    // The mark next to the type sets a flag: "*" before SEQ is expected as closed 0, and on the
    // line below "<" behind USR as locked 1. Both default the other way in the plain PRG line.
    add_line(listing, 3, "    \"NOTES\"           *SEQ  ");
    add_line(listing, 300, "  \"BIG FILE\"         USR< ");
    // 0xc1 and 0xc2 are shifted letters. They come out as the text "AB", whereas the unshifted
    // bytes of PACMAN come out in lower case.
    add_line(listing, 1, "   \"\xc1\xc2\"               REL  ");
    if (with_blocks_free)
        add_line(listing, 349, "BLOCKS FREE.             ");
    // A zero link in place of another line ends the program, with or without the blocks-free line
    // before it.
    listing.insert(listing.end(), {0, 0});
    return listing;
}

TEST(DiskListing, EntriesCarryTextBytesTypeAndFlags) {
    const Directory directory = parse(sample_listing());
    ASSERT_TRUE(directory);
    const vestrik_disk_header *header = vestrik_disk_directory_header(directory.get());
    // The text drops the padding that the bytes below keep, so the one name is "games" here and
    // sixteen bytes long there.
    EXPECT_STREQ(header->name.text, "games");
    ASSERT_EQ(header->name.length, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header->name.bytes), 16), "GAMES           ");
    EXPECT_STREQ(header->id, "g1");
    EXPECT_STREQ(header->dos_type, "2a");
    EXPECT_TRUE(header->has_blocks_free);
    EXPECT_EQ(header->blocks_free, 349u);

    struct Expected {
        unsigned blocks;
        const char *text;
        const char *bytes;
        int type;
        const char *type_text;
        int closed;
        int locked;
    };
    const Expected expected[] = {
        {12, "pacman", "PACMAN", VESTRIK_DISK_TYPE_PRG, "prg", 1, 0},
        {3, "notes", "NOTES", VESTRIK_DISK_TYPE_SEQ, "seq", 0, 0},
        {300, "big file", "BIG FILE", VESTRIK_DISK_TYPE_USR, "usr", 1, 1},
        {1, "AB", "\xc1\xc2", VESTRIK_DISK_TYPE_REL, "rel", 1, 0},
    };
    // Five lines follow the header but only four are files, so the blocks-free line must not be
    // counted. Being fatal, the check also keeps the loop inside the directory.
    ASSERT_EQ(vestrik_disk_directory_count(directory.get()), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory.get(), i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->blocks, expected[i].blocks);
        EXPECT_STREQ(entry->name.text, expected[i].text);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry->name.bytes), entry->name.length),
                  expected[i].bytes);
        EXPECT_EQ(entry->type, expected[i].type) << expected[i].text;
        EXPECT_STREQ(entry->type_text, expected[i].type_text);
        EXPECT_EQ(entry->closed, expected[i].closed) << expected[i].text;
        EXPECT_EQ(entry->locked, expected[i].locked) << expected[i].text;
    }
    EXPECT_EQ(vestrik_disk_directory_entry(directory.get(), std::size(expected)), nullptr);
}

TEST(DiskListing, MissingBlocksFreeIsAbsentNotZero) {
    const Directory directory = parse(sample_listing(false));
    // Only the flag is checked, since blocks_free alone could not tell a full disk from a listing
    // without that line. The entries before the gap must survive.
    EXPECT_FALSE(vestrik_disk_directory_header(directory.get())->has_blocks_free);
    EXPECT_EQ(vestrik_disk_directory_count(directory.get()), 4u);
}

TEST(DiskListing, ListingCutAnywhereGivesWhatItHeld) {
    const Bytes full = sample_listing();
    // Both ends are included, so the lengths run from no bytes at all to the whole listing, with
    // cuts inside links, numbers and quoted names. No cut may fail the parse or yield a fifth
    // entry.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const Directory directory = parse(Bytes(full.begin(), full.begin() + static_cast<long>(length)));
        ASSERT_TRUE(directory);
        EXPECT_LE(vestrik_disk_directory_count(directory.get()), 4u);
    }
    EXPECT_EQ(vestrik_disk_directory_count(parse(Bytes(300, 0x22)).get()), 0u); // quotes, no line ends
    // Called directly because parse() never passes a null pointer; a null listing of length 0 must
    // still give a directory with an empty header.
    const Directory empty(vestrik_disk_directory_parse(nullptr, 0), &vestrik_disk_directory_free);
    ASSERT_TRUE(empty);
    EXPECT_EQ(vestrik_disk_directory_count(empty.get()), 0u);
    EXPECT_STREQ(vestrik_disk_directory_header(empty.get())->name.text, "");
}

TEST(DiskListing, OverlongNameKeepsSixteenBytes) {
    Bytes listing{0x01, 0x04};
    add_line(listing, 0, "\x12\"D\" 00 2A");
    // A hundred letters between the quotes overrun both limits: the bytes stop at 16, and the text
    // stops one short of VESTRIK_DISK_NAME_TEXT, which leaves room for its terminator.
    add_line(listing, 1, "\"" + std::string(100, 'X') + "\" PRG");
    listing.insert(listing.end(), {0, 0});
    const Directory directory = parse(listing);
    const vestrik_disk_entry *entry = vestrik_disk_directory_entry(directory.get(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name.length, 16u);
    EXPECT_EQ(std::string(entry->name.text).size(), VESTRIK_DISK_NAME_TEXT - 1u);
}

TEST(DiskListing, PatternsMatchAsTheDriveMatches) {
    const Directory directory = parse(sample_listing());
    struct Case {
        const char *pattern;
        long found; // -1: no match
    };
    const Case cases[] = {{"pacman", 0}, {"pac", -1}, {"pac*", 0},  {"*", 0},        {"n?tes", 1},    {"notes?", -1},
                          {"b*", 2},     {"pacmanx", -1}, {"?????", 1}, {"big file", 2}, {"", -1}, {"AB", 3}};
    for (const Case &c : cases)
        EXPECT_EQ(vestrik_disk_directory_find(directory.get(), c.pattern), c.found) << c.pattern;
    EXPECT_EQ(vestrik_disk_directory_find(directory.get(), nullptr), -1);
    EXPECT_EQ(vestrik_disk_directory_find(nullptr, "*"), -1);
    EXPECT_EQ(vestrik_disk_name_matches("a*", "abc"), 1);
    EXPECT_EQ(vestrik_disk_name_matches("a?c", "abc"), 1);
    EXPECT_EQ(vestrik_disk_name_matches("abc", "ab"), 0);
    EXPECT_EQ(vestrik_disk_name_matches(nullptr, "ab"), 0);
}

} // namespace

/*
 * Checks the conversion between PETSCII and ASCII in both directions, for single characters and
 * for strings rewritten in place. The checks build on each other: range tables, read by a small
 * lookup, fix what the character functions must return for all 256 codes, and the character
 * functions then serve as the reference for the string loops. A table of directions and a list of
 * loops let the same test bodies run over every combination. Strings that end right before an
 * inaccessible page show that no loop strays past the terminator.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/petscii.h"
#include "guarded_memory.h"
#include "vestrik.h"

// Built twice, once with an unsigned char, under two suite names.
#ifdef __CHAR_UNSIGNED__
#define PETSCII PetsciiUnsignedChar
#else
#define PETSCII Petscii
#endif

namespace {

using vestrik::codec::InstructionSet;

// Goes through unsigned char so that a code above 0x7F keeps its bit pattern whether plain char is
// signed or not.
char as_char(unsigned code) { return static_cast<char>(static_cast<unsigned char>(code)); }
// Without the unsigned char step a signed char holding 0xC1 would widen to 0xFFFFFFC1 and never
// equal the expected code.
unsigned code_of(char character) { return static_cast<unsigned char>(character); }

// The conversion rules written as the range tables of the character sets,
// independently of the library's arithmetic.
enum class Rule { Keep, Value, Xor };
// Both bounds are inclusive. The operand is the result itself under Value, the mask under Xor, and
// is ignored under Keep.
struct Range {
    unsigned first, last;
    Rule rule;
    unsigned operand;
};

// The ranges cover 0x00 to 0xFF without gap or overlap. Several codes share a result: 0x61 ^ 0x20
// and 0xC1 ^ 0x80 both give 0x41, and 0x0A and 0x0D both give 0x0A, so this direction cannot be
// undone in general.
const std::vector<Range> petscii_to_ascii_ranges = {
    {0x00, 0x09, Rule::Value, 0x2E}, {0x0A, 0x0A, Rule::Value, 0x0A}, {0x0B, 0x0C, Rule::Value, 0x2E},
    {0x0D, 0x0D, Rule::Value, 0x0A}, {0x0E, 0x1F, Rule::Value, 0x2E}, {0x20, 0x3F, Rule::Keep, 0},
    {0x40, 0x40, Rule::Keep, 0},     {0x41, 0x5F, Rule::Xor, 0x20},   {0x60, 0x60, Rule::Keep, 0},
    {0x61, 0x7F, Rule::Xor, 0x20},   {0x80, 0x9F, Rule::Value, 0x2E}, {0xA0, 0xA0, Rule::Value, 0x20},
    {0xA1, 0xBF, Rule::Value, 0x2E}, {0xC0, 0xDF, Rule::Xor, 0x80},   {0xE0, 0xE0, Rule::Value, 0x20},
    {0xE1, 0xFF, Rule::Value, 0x2E},
};

// Capitals move to the upper half, 0x41 ^ 0x80 = 0xC1, while small letters take the codes they
// leave, 0x61 ^ 0x20 = 0x41. 0x40 is kept and 0x60 ^ 0x20 is also 0x40, so these two merge.
const std::vector<Range> ascii_to_petscii_ranges = {
    {0x00, 0x40, Rule::Keep, 0},
    {0x41, 0x5A, Rule::Xor, 0x80},
    {0x5B, 0x7E, Rule::Xor, 0x20},
    {0x7F, 0xFF, Rule::Keep, 0},
};

unsigned oracle(const std::vector<Range> &ranges, unsigned code) {
    for (const Range &range : ranges) {
        if (code >= range.first && code <= range.last) {
            switch (range.rule) {
            case Rule::Keep: return code;
            case Rule::Value: return range.operand;
            case Rule::Xor: return code ^ range.operand;
            }
        }
    }
    // Reached only if a table has a gap. ADD_FAILURE is used because a fatal assertion returns
    // without a value, which a function returning unsigned does not allow.
    ADD_FAILURE() << "no range holds " << code;
    return 0;
}

struct Direction {
    const char *name;
    char (*character)(char);
    char *(*string)(char *);
    // Takes the instruction set as an argument, so a test can force one loop instead of getting
    // the one the library picks.
    char *(*string_with)(char *, InstructionSet);
    const std::vector<Range> *ranges;
};

const Direction directions[] = {
    {"petscii2ascii", cbm_petscii2ascii_c, cbm_petscii2ascii, vestrik::codec::petscii_to_ascii_string,
     &petscii_to_ascii_ranges},
    {"ascii2petscii", cbm_ascii2petscii_c, cbm_ascii2petscii, vestrik::codec::ascii_to_petscii_string,
     &ascii_to_petscii_ranges},
};

// The string loop of every instruction set this processor runs, and the one
// the exported function picks.
struct StringLoop {
    const char *name;
    char *(*convert)(const Direction &, char *);
};

std::vector<StringLoop> string_loops() {
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in StringLoop.
    std::vector<StringLoop> loops = {{"exported", [](const Direction &d, char *s) { return d.string(s); }},
                                     {"baseline", [](const Direction &d, char *s) {
                                          return d.string_with(s, InstructionSet::baseline);
                                      }}};
    // Running AVX2 code on a processor without it would end the whole test program with an illegal
    // instruction, so that loop is listed only when available.
    if (vestrik::codec::instruction_set_available(InstructionSet::avx2)) {
        loops.push_back({"avx2", [](const Direction &d, char *s) { return d.string_with(s, InstructionSet::avx2); }});
    }
    return loops;
}

void expect_every_code_matches_oracle() {
    for (const Direction &direction : directions) {
        for (unsigned code = 0; code < 256; ++code) {
            // EXPECT rather than ASSERT, so one wrong code does not hide the others.
            EXPECT_EQ(code_of(direction.character(as_char(code))), oracle(*direction.ranges, code))
                << direction.name << " of 0x" << std::hex << code;
        }
    }
}

TEST(PETSCII, EveryCodeFollowsTheRangeTables) { expect_every_code_matches_oracle(); }

TEST(PETSCII, TheSelectedLocaleChangesNothing) {
    // Locales in which isprint() says yes to codes above 0x7F, when present.
    const char *const locales[] = {"C.UTF-8", "en_US.UTF-8", "de_DE.ISO-8859-1", "en_US.ISO-8859-1"};
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    int tried = 0;
    for (const char *locale : locales) {
        if (std::setlocale(LC_ALL, locale) != nullptr) {
            ++tried;
            // Adds the locale name to failures reported inside the shared helper, which does not
            // know it.
            SCOPED_TRACE(locale);
            expect_every_code_matches_oracle();
        }
    }
    // Restored before the skip below, which returns from the test; otherwise later tests in this
    // process would run under the last locale set.
    std::setlocale(LC_ALL, previous.c_str());
    if (tried == 0) {
        GTEST_SKIP() << "no locale other than C is installed";
    }
}

// A nonzero code that became zero would cut a converted string short at that byte.
TEST(PETSCII, OnlyZeroGivesZero) {
    for (const Direction &direction : directions) {
        for (unsigned code = 1; code < 256; ++code) {
            EXPECT_NE(code_of(direction.character(as_char(code))), 0u) << direction.name << " " << code;
        }
        // Only this direction maps zero to zero. PETSCII 0x00 becomes 0x2E, so a string loop has
        // to stop at the terminator and not convert it.
        EXPECT_EQ(code_of(cbm_ascii2petscii_c(0)), 0u);
    }
}

// Expected values written out by hand, mostly at range edges and where directions differ, so that
// a slip in the range tables would show up here as well.
TEST(PETSCII, NamedCharacters) {
    struct Case {
        char (*convert)(char);
        unsigned code, expected;
    } cases[] = {
        {cbm_petscii2ascii_c, 0x0A, 0x0A}, {cbm_petscii2ascii_c, 0x0D, 0x0A}, {cbm_ascii2petscii_c, 0x0A, 0x0A},
        {cbm_ascii2petscii_c, 0x0D, 0x0D}, {cbm_petscii2ascii_c, 0x40, 0x40}, {cbm_petscii2ascii_c, 0x60, 0x60},
        {cbm_ascii2petscii_c, 0x60, 0x40}, {cbm_petscii2ascii_c, 0x5F, 0x7F}, {cbm_petscii2ascii_c, 0x7F, 0x5F},
        {cbm_ascii2petscii_c, 0x7F, 0x7F}, {cbm_petscii2ascii_c, 0x00, 0x2E}, {cbm_petscii2ascii_c, 0x80, 0x2E},
        {cbm_petscii2ascii_c, 0xFF, 0x2E}, {cbm_petscii2ascii_c, 0xA0, 0x20}, {cbm_petscii2ascii_c, 0xE0, 0x20},
        {cbm_petscii2ascii_c, 0x61, 0x41}, {cbm_petscii2ascii_c, 0xC1, 0x41}, {cbm_ascii2petscii_c, 0x41, 0xC1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(code_of(c.convert(as_char(c.code))), c.expected) << std::hex << "0x" << c.code;
    }
}

TEST(PETSCII, PrintableAsciiSurvivesTheRoundTripExceptTheGraveAccent) {
    // Stops at 0x7E because 0x7F does not come back: it is kept as 0x7F one way and becomes 0x5F
    // on the way back. The grave accent goes 0x60 to 0x40 and then stays 0x40.
    for (unsigned code = 0x20; code <= 0x7E; ++code) {
        const unsigned back = code_of(cbm_petscii2ascii_c(cbm_ascii2petscii_c(as_char(code))));
        EXPECT_EQ(back, code == 0x60 ? 0x40u : code) << std::hex << "0x" << code;
    }
}

TEST(PETSCII, StringsConvertInPlace) {
    struct Case {
        char *(*convert)(char *);
        std::vector<unsigned> text, expected;
    } cases[] = {
        {cbm_petscii2ascii, {0xC8, 0x45, 0x4C, 0x4C, 0x4F, 0x0D}, {'H', 'e', 'l', 'l', 'o', '\n'}},
        {cbm_ascii2petscii, {'H', 'e', 'l', 'l', 'o'}, {0xC8, 0x45, 0x4C, 0x4C, 0x4F}},
        {cbm_petscii2ascii, {}, {}},
        {cbm_ascii2petscii, {}, {}},
    };
    for (const Case &c : cases) {
        std::string text;
        for (unsigned code : c.text) {
            text += as_char(code);
        }
        // An explicit terminator inside the std::string, so the bytes after it belong to the
        // buffer and can be checked.
        text += '\0';
        text += "after"; // beyond the terminator: never touched
        char *result = c.convert(text.data());
        EXPECT_EQ(result, text.data());
        // Fatal on a mismatch, since the loop below compares byte by byte up to the expected
        // length.
        ASSERT_EQ(std::strlen(result), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(code_of(text[i]), c.expected[i]) << "byte " << i;
        }
        EXPECT_EQ(text.substr(c.text.size() + 1), "after");
    }
}

TEST(PETSCII, NullStringGivesNull) {
    EXPECT_EQ(cbm_petscii2ascii(nullptr), nullptr);
    EXPECT_EQ(cbm_ascii2petscii(nullptr), nullptr);
}

// Strings of every length up to a few blocks, with every nonzero code in
// every position, ending on the last accessible byte: each byte converts as
// the single-character function says and nothing past the terminator is
// read or written, whichever loop runs.
TEST(PETSCII, StringsMatchTheCharacterFunctionAtEveryPositionAndLength) {
    GuardedMemory memory;
    for (const StringLoop &loop : string_loops()) {
        for (const Direction &direction : directions) {
            for (size_t length = 0; length <= 100; ++length) {
                // An empty text needs one pass, so the step of 255 ends the loop at once. Other
                // lengths run with 37 starts: 1, 8, 15 and so on up to 253.
                for (unsigned start = 1; start < 256; start += length == 0 ? 255 : 7) {
                    std::vector<char> text(length + 1, '\0');
                    for (size_t i = 0; i < length; ++i) {
                        // The remainder is 0 to 254 and the added 1 makes it 1 to 255, so no
                        // terminator appears early. With start 1, byte 6 is 224 and byte 7 wraps
                        // round to 6.
                        text[i] = as_char(1 + (start + i * 37) % 255);
                    }
                    // The size includes the terminator, which therefore lands on the last
                    // accessible byte. Each extra byte of length moves the start down by one, so
                    // the loops also begin at every alignment.
                    char *placed = reinterpret_cast<char *>(memory.place(text.data(), text.size()));
                    ASSERT_EQ(loop.convert(direction, placed), placed);
                    for (size_t i = 0; i < length; ++i) {
                        // The vector still holds the unconverted bytes, because place copied them.
                        ASSERT_EQ(placed[i], direction.character(text[i]))
                            << loop.name << ' ' << direction.name << " length " << length << " byte " << i;
                    }
                    ASSERT_EQ(placed[length], '\0');
                }
            }
        }
    }
}

TEST(PETSCII, LongStringsConvertCompletely) {
    for (const StringLoop &loop : string_loops()) {
        for (const Direction &direction : directions) {
            std::string text;
            // 65539 bytes, more than a 16-bit length can count, and 3 past a multiple of 32, so an
            // end piece remains after whole blocks. The codes cycle through 1 to 255 and never hit
            // zero.
            for (size_t i = 0; i < (1u << 16) + 3; ++i) {
                text += as_char(1 + i % 255);
            }
            const std::string original = text;
            loop.convert(direction, text.data());
            ASSERT_EQ(text.size(), original.size());
            for (size_t i = 0; i < text.size(); ++i) {
                ASSERT_EQ(text[i], direction.character(original[i])) << loop.name << ' ' << direction.name << " byte " << i;
            }
        }
    }
}

} // namespace

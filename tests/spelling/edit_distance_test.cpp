#include "spelling/edit_distance.h"

#include <gtest/gtest.h>

namespace vestrik::spelling {
namespace {

// A swap of neighbours is one slip, not two: "imgae" must stay as near to
// "image" as a single wrong letter, or the key checks stop naming it.
TEST(EditDistance, CountsEachSlipOnce) {
    struct Case {
        const char *a, *b;
        std::size_t edits;
    } const cases[] = {
        {"image", "image", 0}, {"imgae", "image", 1}, {"imag", "image", 1},  {"imagee", "image", 1},
        {"imaqe", "image", 1}, {"", "model", 5},      {"modle", "model", 1}, {"defualt", "default", 1},
        {"Model", "model", 1}, {"abc", "cab", 2},     {"readonly", "", 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.edits) << c.a << " -> " << c.b;
        EXPECT_EQ(edit_distance(c.b, c.a), c.edits) << c.b << " -> " << c.a;
    }
}

} // namespace
} // namespace vestrik::spelling

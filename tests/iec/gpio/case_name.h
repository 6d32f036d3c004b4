// Test names from the `name` text of a table row: letters and digits kept,
// everything else an underscore.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace gpio_test {

struct CaseName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};

namespace {

// A row prints as its name. Without a printer gtest shows a row as its raw
// bytes, the padding between its members included, which nothing has
// written (valgrind reports the read while the tests are listed). In the
// unnamed namespace of the including test, where its rows are, for gtest to
// find it.
template <typename Row>
    requires requires(const Row &row) { std::string_view(row.name); }
void PrintTo(const Row &row, std::ostream *out) {
    *out << row.name;
}

} // namespace

} // namespace gpio_test

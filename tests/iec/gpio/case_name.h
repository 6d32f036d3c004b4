// Test names from the `name` text of a table row: letters and digits kept,
// everything else an underscore.
#pragma once

#include <cctype>
#include <string>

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

} // namespace gpio_test

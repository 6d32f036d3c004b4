// Whether the tests run in CI (CI=true), where the shared folder with the
// peers is always there: a test that needs it fails there instead of
// skipping.
#pragma once

#include <cstdlib>
#include <string_view>

namespace vestrik::testing {

inline bool in_ci() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace vestrik::testing

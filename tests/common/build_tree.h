// Where the build tree under test is: ctest sets VESTRIK_TEST_BUILD_DIR for
// every test; a test binary run by hand from the build tree finds it as ".".
#pragma once

#include <cstdlib>
#include <string>

namespace vestrik::testing {

inline std::string build_dir() {
    const char *dir = std::getenv("VESTRIK_TEST_BUILD_DIR");
    return dir ? dir : ".";
}

} // namespace vestrik::testing

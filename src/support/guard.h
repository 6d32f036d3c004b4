// Exported functions are thin stubs around internal code; guard() makes sure
// that no C++ exception crosses the C boundary.
#pragma once

#include <type_traits>

namespace vestrik::support {

// Runs body and returns its result, or fallback if it throws.
template <typename Result, typename Body>
Result guard(Result fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// For functions without a result.
template <typename Body>
void guard_void(Body &&body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace vestrik::support

#include "support/allocation.h"

#include <cstdlib>

namespace vestrik::support {
namespace {

// Not thread safe on purpose: the library is called from one thread at a
// time, and injection is for tests only.
long countdown = -1;
bool fail_persistently = false;
long made = 0;
std::size_t last_size = 0;

bool injected_failure(std::size_t size) noexcept {
    ++made;
    last_size = size;
    if (countdown < 0) {
        return false;
    }
    if (countdown == 0) {
        if (!fail_persistently) {
            countdown = -1;
        }
        return true;
    }
    --countdown;
    return false;
}

} // namespace

void *allocate(std::size_t size) noexcept {
    return injected_failure(size) ? nullptr : std::malloc(size);
}

void *allocate_zeroed(std::size_t size) noexcept {
    return injected_failure(size) ? nullptr : std::calloc(1, size);
}

void *reallocate(void *block, std::size_t size) noexcept {
    return injected_failure(size) ? nullptr : std::realloc(block, size);
}

void release(const void *block) noexcept {
    // The C interfaces hand out const pointers that callers give back.
    std::free(const_cast<void *>(block));
}

void fail_allocation(long nth, bool persistent) noexcept {
    countdown = nth;
    fail_persistently = persistent;
    made = 0;
}

long allocations_made() noexcept { return made; }

std::size_t last_allocation_size() noexcept { return last_size; }

} // namespace vestrik::support

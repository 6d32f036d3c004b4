// The library's one door to the heap. Every record and heap string is made
// here, so that tests can make a chosen allocation fail and prove that each
// caller copes with running out of memory.
#pragma once

#include <cstddef>

namespace vestrik::support {

// malloc / calloc, unless an injected failure is due (then nullptr).
void *allocate(std::size_t size) noexcept;
void *allocate_zeroed(std::size_t size) noexcept;
// free; nullptr is ignored.
void release(const void *block) noexcept;

// Fault injection for tests. After fail_allocation(n) the allocation n
// calls from now (0 = the very next) returns nullptr; with persistent set,
// every later one does too. fail_allocation(-1) turns injection off.
void fail_allocation(long nth, bool persistent = false) noexcept;
// Allocations made since the last fail_allocation() call.
long allocations_made() noexcept;
// Size asked for by the latest allocation, for tests of exact block sizes.
std::size_t last_allocation_size() noexcept;

} // namespace vestrik::support

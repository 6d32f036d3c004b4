// The library's one door to the heap. Every record and heap string is made
// here, so that tests can make a chosen allocation fail and prove that each
// caller copes with running out of memory.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vestrik::support {

// malloc / calloc, unless an injected failure is due (then nullptr).
void *allocate(std::size_t size) noexcept;
void *allocate_zeroed(std::size_t size) noexcept;
// realloc, unless an injected failure is due (then nullptr, block kept).
void *reallocate(void *block, std::size_t size) noexcept;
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

// For the standard containers and strings inside the library: every block
// through allocate(), a failure thrown as std::bad_alloc (which the C stubs
// turn into their out-of-memory result).
template <typename T> struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U> &) noexcept {}
    T *allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void *block = support::allocate(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(block);
    }
    void deallocate(T *block, std::size_t) noexcept { release(block); }
    template <typename U> bool operator==(const Allocator<U> &) const noexcept { return true; }
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
template <typename T> using Vector = std::vector<T, Allocator<T>>;

// A T made in a block from allocate(); nullptr when memory runs out (or the
// constructor throws). Ended with destroy().
template <typename T, typename... Arguments> T *create(Arguments &&...arguments) noexcept {
    void *block = allocate(sizeof(T));
    if (block == nullptr) {
        return nullptr;
    }
    try {
        return new (block) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
        release(block);
        return nullptr;
    }
}

template <typename T> void destroy(T *object) noexcept {
    if (object != nullptr) {
        object->~T();
        release(object);
    }
}

} // namespace vestrik::support

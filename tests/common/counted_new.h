// Replaces the global operator new of the test program with one that counts
// its calls while counting is on, so that a test can show that the library
// takes every block through its own allocation function (where injected
// failures reach it), never from operator new. Include it in exactly one
// source of a test program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace vestrik::test {

inline std::atomic<bool> counting_new{false};
inline std::atomic<long> news_counted{0};

// Counts operator new during its life.
class CountedNew {
public:
    CountedNew() {
        news_counted = 0;
        counting_new = true;
    }
    ~CountedNew() { counting_new = false; }
    CountedNew(const CountedNew &) = delete;
    CountedNew &operator=(const CountedNew &) = delete;
    long count() const { return news_counted.load(); }
};

} // namespace vestrik::test

void *operator new(std::size_t size) {
    if (vestrik::test::counting_new.load()) {
        ++vestrik::test::news_counted;
    }
    if (void *block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// The blocks come from malloc above, whatever the compiler infers. The
// sized form goes through the plain one: valgrind takes over operator new
// and the plain delete of the program, not the sized delete, which would
// then free its blocks with free().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { ::operator delete(block); }
#pragma GCC diagnostic pop

// Memory that ends right before an inaccessible page: a read or write one
// byte past what a test placed there faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

class GuardedMemory {
public:
    GuardedMemory() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void *mapping = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<unsigned char *>(mapping);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            throw std::runtime_error("mprotect failed");
        }
    }
    ~GuardedMemory() { munmap(base_, 2 * page_); }
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;

    // Copies length bytes so that the last one is the last accessible byte.
    unsigned char *place(const void *bytes, std::size_t length) {
        unsigned char *start = inaccessible() - length;
        if (length != 0) {
            std::memcpy(start, bytes, length);
        }
        return start;
    }

    unsigned char *inaccessible() const { return base_ + page_; }

private:
    std::size_t page_;
    unsigned char *base_ = nullptr;
};

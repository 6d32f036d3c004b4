// A shared library with one function of the GCR codec's signature that does
// nothing: calling it once per group measures what the call itself costs
// across a shared-library boundary, the floor under any per-group codec.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) int vestrik_bench_call_floor(const unsigned char *,
                                                                                unsigned char *, std::size_t,
                                                                                std::size_t) {
    return 0;
}

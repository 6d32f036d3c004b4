#include "drivecode/programs.h"

#include <cstddef>

namespace vestrik::drivecode {

#define VESTRIK_EMBEDDED_PROGRAM(name)                                                                   \
    namespace name {                                                                                     \
    extern const std::uint8_t code[];                                                                    \
    extern const std::size_t code_size;                                                                  \
    }                                                                                                    \
    const Program &name##_program() {                                                                    \
        static const Program program{#name, 0x0300, {name::code, name::code_size}};                     \
        return program;                                                                                  \
    }

VESTRIK_EMBEDDED_PROGRAM(fastread)
VESTRIK_EMBEDDED_PROGRAM(rawread)

#undef VESTRIK_EMBEDDED_PROGRAM

} // namespace vestrik::drivecode

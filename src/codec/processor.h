// What the processor offers beyond the baseline instruction set the library
// is compiled for. Asked at the first call that needs it, never at load time.
#pragma once

namespace vestrik::codec {

// True when the processor executes AVX2 and the system saves its registers.
bool processor_has_avx2() noexcept;

} // namespace vestrik::codec

/*
 * Keeps one compile-time table of line backends and answers from it both lookups by name and the
 * list of names, so a new row reaches both.
 */
#include "lines/backends.h"

#ifdef VESTRIK_IEC_GPIO
#include "lines/gpio/gpio_lines.h"
#endif

namespace vestrik::iec {

namespace {

constexpr LineBackend backends[] = {
    {"sim", "simulated bus with virtual drives", &open_sim_lines},
#ifdef VESTRIK_IEC_GPIO
    {"gpio", "Linux GPIO lines through libgpiod", &gpio::open_lines},
#endif
};

} // namespace

std::span<const LineBackend> line_backends() { return backends; }

// The match is exact and case-sensitive: "gpio" is found only when VESTRIK_IEC_GPIO is defined,
// "GPIO" never.
const LineBackend *find_line_backend(std::string_view name) {
    for (const auto &backend : backends)
        if (name == backend.name)
            return &backend;
    return nullptr;
}

std::string line_backend_names() {
    std::string names;
    for (const auto &backend : backends) {
        if (!names.empty())
            names += ", ";
        names += backend.name;
    }
    return names;
}

} // namespace vestrik::iec

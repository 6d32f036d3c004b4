// Injected bus failures, so that clients can exercise their retry logic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestrik::vdrive {

enum class Fault : std::size_t { listen, talk, unlisten, untalk, write_short, read_short };
inline constexpr std::size_t fault_kinds = 6;

class Faults {
public:
    // "name:N,...": each named operation fails on its first N calls. With
    // "every:P" it fails on the first N of every P calls instead; with
    // "random:SEED" besides, on N of every P calls on average, at places a
    // generator seeded with SEED picks. nullopt (and a reason) for bad text.
    static std::optional<Faults> parse(std::string_view text, std::string *reason);

    // Counts one call of the operation and tells whether it fails.
    bool fail(Fault kind);
    uint64_t injected() const { return injected_; }

private:
    std::array<unsigned, fault_kinds> counts_{};
    std::array<uint64_t, fault_kinds> calls_{};
    unsigned period_ = 0;
    bool random_ = false;
    uint64_t state_ = 0;
    uint64_t injected_ = 0;
};

} // namespace vestrik::vdrive

/*
 * Turns a fault list into one failure count per bus operation, then decides call by call whether
 * that operation fails. Parsing fills the counts, the period and the seed. Each operation has its
 * own call number, while the generator state and the injected total are shared.
 */
#include "faults.h"

#include "kit/settings.h"

namespace vestrik::vdrive {

namespace {

struct FaultName {
    std::string_view name;
    Fault kind;
};

constexpr FaultName fault_names[] = {
    {"listen", Fault::listen},         {"talk", Fault::talk},
    {"unlisten", Fault::unlisten},     {"untalk", Fault::untalk},
    {"write-short", Fault::write_short}, {"read-short", Fault::read_short},
};

} // namespace

std::optional<Faults> Faults::parse(std::string_view text, std::string *reason) {
    Faults faults;
    const bool parsed = kit::for_each_item(text, [&](std::string_view item) {
        const auto [name, value] = kit::named_number(item);
        // The upper limit keeps the casts to unsigned below from losing bits.
        if (!value || *value > 1000000000u) {
            if (reason)
                *reason = "fault \"" + std::string(item) + "\" needs a count, as in listen:3";
            return false;
        }
        if (name == "every") {
            faults.period_ = static_cast<unsigned>(*value);
            return true;
        }
        if (name == "random") {
            faults.random_ = true;
            // The + 1 gives seed 0 a state of 1; from state 0 the shifts would yield 0 for ever.
            faults.state_ = *value * 0x9E3779B97F4A7C15ull + 1;
            return true;
        }
        bool known = false;
        for (const auto &row : fault_names)
            if (row.name == name) {
                faults.counts_[static_cast<std::size_t>(row.kind)] = static_cast<unsigned>(*value);
                known = true;
            }
        if (!known && reason)
            *reason = "unknown fault \"" + std::string(name) + "\"";
        return known;
    });
    if (!parsed)
        return std::nullopt;
    return faults;
}

bool Faults::fail(Fault kind) {
    const auto slot = static_cast<std::size_t>(kind);
    const uint64_t call = calls_[slot]++;
    const unsigned count = counts_[slot];
    if (count == 0)
        return false;
    bool failing;
    // Without a period the seed plays no part: listen:2 fails calls 0 and 1, then no more.
    if (period_ == 0) {
        failing = call < count;
    } else if (random_) {
        // xorshift64*: cheap, deterministic for a seed, good enough to spread
        // failures over a transfer.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t draw = (state_ * 0x2545F4914F6CDD1Dull) >> 33;
        failing = draw % period_ < count;
    } else {
        // With listen:1,every:4 calls 0, 4, 8 fail.
        failing = call % period_ < count;
    }
    injected_ += failing;
    return failing;
}

} // namespace vestrik::vdrive

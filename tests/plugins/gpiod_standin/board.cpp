#include "board.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vestrik::gpiod_standin {

namespace {

// True only if the whole text is decimal digits that fit 64 bits: from_chars takes no sign or
// blank here, and the end check refuses "12x". That text still leaves 12 in *value, so read it
// only after true.
bool number(std::string_view text, std::uint64_t *value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// An empty text gives no parts and a trailing separator adds none: "5:" gives one part, "a,,b"
// three. The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

struct SignalName {
    const char *name;
    int number;
};
constexpr SignalName signal_names[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP},
                                       {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE}, {"ABRT", SIGABRT},
                                       {"KILL", SIGKILL}};

// "CLK" and so on: the wire's mask, 0 for no wire.
unsigned wire_named(std::string_view name) {
    for (const auto wire : {iec::gpio::Wire::atn, iec::gpio::Wire::clk, iec::gpio::Wire::data, iec::gpio::Wire::reset,
                            iec::gpio::Wire::srq})
        if (name == iec::gpio::wire_label(wire))
            return iec::gpio::wire_mask(wire);
    return 0;
}

} // namespace

std::optional<Board> parse_board(const iec::gpio::Lookup &lookup, std::string *reason) {
    Board board;
    auto wiring = iec::gpio::parse_settings(lookup, reason);
    if (!wiring)
        return std::nullopt;
    board.wiring = *wiring;
    auto fail = [&](const std::string &message) {
        *reason = "[gpiod_standin] " + message;
        return std::nullopt;
    };
    std::uint64_t value = 0;
    if (auto text = lookup("lines")) {
        // At most 64, because gpiod_line_get_value_bulk gives each offset its own bit in a 64-bit
        // mask.
        if (!number(*text, &value) || value == 0 || value > 64)
            return fail("lines must be 1 to 64");
        board.line_count = static_cast<unsigned>(value);
    }
    if (auto text = lookup("label"))
        board.label = *text;
    if (auto text = lookup("busy"))
        for (std::string_view item : split(*text, ',')) {
            const auto colon = item.find(':');
            if (!number(item.substr(0, colon), &value))
                return fail("busy takes OFFSET[:CONSUMER],...");
            board.busy[static_cast<unsigned>(value)] =
                colon == std::string_view::npos ? std::string() : std::string(item.substr(colon + 1));
        }
    if (auto text = lookup("denied"))
        board.denied = *text == "yes";
    if (auto text = lookup("tuning"))
        board.tuning_allowed = *text == "allow";
    // An empty value keeps -1; atoi would make it CPU 0.
    if (auto text = lookup("isolated"); text && !text->empty())
        board.isolated_cpu = std::atoi(text->c_str());
    struct Cost {
        const char *key;
        Nanoseconds Board::*field;
    };
    for (const Cost &cost : {Cost{"read_cost_ns", &Board::read_cost}, Cost{"write_cost_ns", &Board::write_cost},
                             Cost{"poll_step_ns", &Board::poll_step}})
        if (auto text = lookup(cost.key)) {
            // A read cost of 0 would freeze a polling host: World doubles its step from there, and
            // 0 doubled stays 0.
            if (!number(*text, &value) || value == 0)
                return fail(std::string(cost.key) + " must be a positive number of nanoseconds");
            board.*cost.field = static_cast<Nanoseconds>(value);
        }
    if (auto text = lookup("stall")) {
        const auto parts = split(*text, ':');
        std::uint64_t edge = 0, length = 0;
        // World::Watcher raises its count before comparing, so the first release is 1 and 0 can
        // mean no stall.
        if (parts.size() != 2 || !number(parts[0], &edge) || !number(parts[1], &length) || edge == 0)
            return fail("stall takes EDGE:MICROSECONDS");
        board.stall_edge = static_cast<unsigned>(edge);
        board.stall_length = iec::microseconds(static_cast<std::int64_t>(length));
    }
    if (auto text = lookup("stall_write")) {
        const auto parts = split(*text, ':');
        std::uint64_t write = 0, length = 0;
        if (parts.size() != 2 || !number(parts[0], &write) || !number(parts[1], &length) || write == 0)
            return fail("stall_write takes WRITE:MICROSECONDS");
        board.stall_write = write;
        board.stall_write_length = iec::microseconds(static_cast<std::int64_t>(length));
    }
    if (auto text = lookup("short"))
        for (std::string_view item : split(*text, ',')) {
            const auto parts = split(item, ':');
            const unsigned first = parts.size() == 2 ? wire_named(parts[0]) : 0;
            const unsigned second = parts.size() == 2 ? wire_named(parts[1]) : 0;
            // CLK:DATA becomes 2 | 1 = 3; the same wire twice would leave a single bit, no pair.
            if (first == 0 || second == 0 || first == second)
                return fail("short takes WIRE:WIRE,... with two of ATN, CLK, DATA, RESET, SRQ");
            board.shorts.push_back(first | second);
        }
    if (auto text = lookup("stuck"))
        for (std::string_view item : split(*text, ',')) {
            const auto parts = split(item, ':');
            const unsigned wire = parts.size() == 2 ? wire_named(parts[0]) : 0;
            // parts[1] is reached only with a nonzero wire, which needs two parts.
            if (wire == 0 || (parts[1] != "low" && parts[1] != "high"))
                return fail("stuck takes WIRE:low or WIRE:high,... with WIRE one of ATN, CLK, DATA, RESET, SRQ");
            (parts[1] == "low" ? board.stuck_low : board.stuck_high) |= wire;
        }
    if (auto text = lookup("signal"))
        for (std::string_view item : split(*text, ',')) {
            const auto at = item.find('@');
            const SignalName *found = nullptr;
            for (const SignalName &name : signal_names)
                if (item.substr(0, at) == name.name)
                    found = &name;
            // Without '@', at + 1 would wrap to 0, so npos is tested first.
            if (!found || at == std::string_view::npos || !number(item.substr(at + 1), &value))
                return fail("signal takes NAME@READ,... with NAME one of INT, TERM, HUP, QUIT, PIPE, ABRT, KILL");
            // World::read_ends looks only at the next entry, so the text must list the reads in
            // ascending order.
            board.signals.emplace_back(value, found->number);
        }
    if (auto text = lookup("state"))
        board.state_path = *text;
    return board;
}

} // namespace vestrik::gpiod_standin

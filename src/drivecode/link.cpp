#include "drivecode/link.h"

namespace vestrik::drivecode {
namespace {

// Where the two bits of each symbol go in the byte: DATA's bit, CLK's bit.
constexpr int low_bit[4] = {1, 0, 5, 4};
constexpr int high_bit[4] = {3, 2, 7, 6};

constexpr int reads_to_agree = 8;

// Cycle counts of link.inc (1 cycle = 1 µs): a symbol is answered within
// max(18, work before it + 11), where 18 is an edge that just missed a read
// of the poll (the next read 11 later, the store 7 after it) and the work
// is 18 (the next byte loaded; 31 where a page ends), 7, 18 and 5 cycles.
// An edge is seen by the drive a little after the host made it (the line
// rises, the input settles; the simulated drive sees a wire change from
// its next whole cycle on): 2 µs more where the edge bounds the answer,
// and 2 µs of margin on every symbol.
constexpr Nanoseconds seen_late = microseconds(2);
constexpr Nanoseconds margin = microseconds(2);
constexpr Nanoseconds bound(int work) {
    const Nanoseconds edge = microseconds(18) + seen_late;
    const Nanoseconds loop = microseconds(work + 11);
    return (edge > loop ? edge : loop) + margin;
}

} // namespace

const LinkTiming link_timing = {
    {bound(18), bound(7), bound(18), bound(5)},
    bound(31) - bound(18),
    // The drive's request loop reads a symbol within 28 µs of the edge and
    // comes back to its poll within 80 µs of the read before, between bytes.
    microseconds(90),
    microseconds(50),
    milliseconds(1),
    milliseconds(1),
};

const char *describe(LinkFault fault) {
    switch (fault) {
    case LinkFault::none: return "no fault";
    case LinkFault::no_reply: return "the drive program gave no reply in time";
    case LinkFault::cut_off: return "the drive program stopped in the middle of a reply";
    case LinkFault::crowded: return "another device holds DATA while ATN is asserted";
    case LinkFault::unsteady: return "the bus lines did not read the same twice in a row";
    case LinkFault::lines_failed: return "the bus lines could not be read";
    }
    return "unknown fault";
}

Link::~Link() { lines_.drive(0, data_line | clock_line | atn_line); }

int Link::sample(LinkFault &fault) {
    // A read that fails (an adapter that dropped out for a moment) is read
    // again like one that disagrees.
    int first = lines_.read();
    for (int n = 0; n < reads_to_agree; ++n) {
        const int second = lines_.read();
        if (second >= 0 && second == first)
            return first;
        first = second;
    }
    fault = first < 0 ? LinkFault::lines_failed : LinkFault::unsteady;
    return -1;
}

void Link::edge(int symbol) {
    if (symbol % 2 == 0)
        lines_.drive(atn_line, 0);
    else
        lines_.drive(0, atn_line);
}

LinkFault Link::await_ready(Nanoseconds timeout) {
    reply_started_ = false;
    const Nanoseconds deadline = lines_.now() + timeout;
    for (;;) {
        const int lines = lines_.wait_until(data_line | clock_line, clock_line, deadline);
        if (lines < 0)
            return LinkFault::lines_failed;
        // Lines that do not read steadily are not ready yet.
        LinkFault fault = LinkFault::no_reply;
        if ((lines & (data_line | clock_line)) == clock_line) {
            const int again = sample(fault);
            if (again >= 0 && (again & (data_line | clock_line)) == clock_line)
                return LinkFault::none;
            if (again >= 0)
                fault = LinkFault::no_reply;
        }
        if (lines_.now() >= deadline)
            return fault;
    }
}

LinkFault Link::send(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int symbol = 0; symbol < 4; ++symbol) {
            const int lines = ((bytes[i] >> low_bit[symbol]) & 1 ? data_line : 0) |
                              ((bytes[i] >> high_bit[symbol]) & 1 ? clock_line : 0);
            lines_.drive(lines, (data_line | clock_line) & ~lines);
            edge(symbol);
            const Nanoseconds at = lines_.now();
            if (!checked_alone_ && lines == 0) {
                // The drive has let go of both lines at this edge; nobody
                // else may pull DATA now.
                lines_.wait_until(0, 0, at + timing_.alone_check);
                LinkFault fault = LinkFault::none;
                const int seen = sample(fault);
                if (seen < 0)
                    return fault;
                if (seen & (data_line | clock_line))
                    return LinkFault::crowded;
                checked_alone_ = true;
                continue;
            }
            checked_alone_ = true;
            lines_.wait_until(0, 0, at + timing_.request_symbol);
        }
    lines_.drive(0, data_line | clock_line);
    return LinkFault::none;
}

LinkFault Link::receive(std::span<std::uint8_t> out, unsigned drive_address, Nanoseconds ready_timeout) {
    if (const LinkFault fault = await_ready(ready_timeout); fault != LinkFault::none)
        return fault;
    if (const LinkFault fault = receive_bytes(out, drive_address); fault != LinkFault::none)
        return fault;
    return end_reply();
}

LinkFault Link::receive_bytes(std::span<std::uint8_t> out, unsigned drive_address) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned byte = 0;
        const bool page_start = reply_started_ && ((drive_address + i) & 0xFF) == 0;
        reply_started_ = true;
        for (int symbol = 0; symbol < 4; ++symbol) {
            edge(symbol);
            last_edge_ = lines_.now();
            Nanoseconds wait = timing_.reply_symbol[symbol];
            if (symbol == 0 && page_start)
                wait += timing_.page_extra;
            lines_.wait_until(0, 0, last_edge_ + wait);
            LinkFault fault = LinkFault::none;
            const int lines = sample(fault);
            if (lines < 0)
                return fault;
            if (lines & data_line)
                byte |= 1u << low_bit[symbol];
            if (lines & clock_line)
                byte |= 1u << high_bit[symbol];
        }
        out[i] = static_cast<std::uint8_t>(byte);
    }
    return LinkFault::none;
}

LinkFault Link::end_reply() {
    reply_started_ = false;
    // The drive's loop stores its ready state after the last symbol; a drive
    // that is gone shows something else (the DOS releases both lines).
    lines_.wait_until(0, 0, last_edge_ + timing_.trailer_after);
    const Nanoseconds deadline = lines_.now() + timing_.trailer_within;
    const int lines = lines_.wait_until(data_line | clock_line, clock_line, deadline);
    if (lines < 0)
        return LinkFault::lines_failed;
    return (lines & (data_line | clock_line)) == clock_line ? LinkFault::none : LinkFault::cut_off;
}

LinkFault Link::await_release(Nanoseconds timeout) {
    const int lines = lines_.wait_until(data_line | clock_line, 0, lines_.now() + timeout);
    if (lines < 0)
        return LinkFault::lines_failed;
    return (lines & (data_line | clock_line)) == 0 ? LinkFault::none : LinkFault::no_reply;
}

Nanoseconds Link::byte_time() const {
    return timing_.reply_symbol[0] + timing_.reply_symbol[1] + timing_.reply_symbol[2] + timing_.reply_symbol[3];
}

} // namespace vestrik::drivecode

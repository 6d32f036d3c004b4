// The host's side of the link with a drive program (the drive's side is
// drivecode/link.inc): two bits per ATN edge on CLK and DATA.
//
// The host clocks every symbol with an edge of ATN (asserted for symbols 0
// and 2 of a byte, released for 1 and 3), and so acknowledges the symbol
// before. In a reply the drive answers each edge with one store that sets
// CLK, DATA and ATNA = ATN within a bound of its loop; the host reads the
// lines no earlier than that bound after its own edge (LinkTiming), twice,
// keeping a read only when two agree. A host that is late only slows the
// transfer: nothing on the drive's side moves without the host's edge. In
// a request the host sets CLK and DATA first and then makes the edge, and
// holds the bits long enough for the drive to read them.
//
// Bit order in both directions, byte b: symbol 0 carries bits 1 and 3,
// symbol 1 bits 0 and 2, symbol 2 bits 5 and 7, symbol 3 bits 4 and 6, the
// lower bit on DATA, the higher on CLK (asserted = 1).
//
// Line states between transfers: the drive asserts CLK alone when it waits
// for a request or has a reply ready, DATA alone while it works; both
// released once it is back in the DOS.
//
// The transfer needs the drive alone on the bus: every other drive answers
// ATN by pulling DATA. The first request after open() checks that DATA
// stays released under ATN.
#pragma once

#include <cstdint>
#include <span>

#include "drivecode/lines.h"

namespace vestrik::drivecode {

struct LinkTiming {
    // Drive to host: from the host's edge to its read, per symbol of a
    // byte; page_extra more for symbol 0 of a byte that starts a page of
    // drive memory (the drive's loop moves to the next page there).
    Nanoseconds reply_symbol[4];
    Nanoseconds page_extra;
    // Host to drive: how long the host holds each symbol of a request.
    Nanoseconds request_symbol;
    // After a reply's last edge the drive goes back to its ready state; the
    // host looks for it no sooner than trailer_after, for up to
    // trailer_within more.
    Nanoseconds trailer_after;
    Nanoseconds trailer_within;
    // ATN held asserted this long before the first request's check of DATA.
    Nanoseconds alone_check;
};

// The bounds of drivecode/link.inc at 1 MHz (its comments count the
// cycles), each with a margin for slow line edges.
extern const LinkTiming link_timing;

enum class LinkFault {
    none,
    no_reply,     // the drive's ready state did not come in time
    cut_off,      // the drive was not back in its ready state after a reply
    crowded,      // DATA asserted under ATN by someone else: another device on the bus
    unsteady,     // the lines did not read the same twice in a row
    lines_failed, // the lines could not be read
};

const char *describe(LinkFault fault);

class Link {
  public:
    explicit Link(Lines &lines, const LinkTiming &timing = link_timing) : lines_(lines), timing_(timing) {}
    // Releases the host's lines.
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Waits up to timeout for the drive's ready state (its hello after
    // M-E, or a reply being ready).
    LinkFault await_ready(Nanoseconds timeout);
    // A request. The first one checks that the drive is alone on the bus;
    // its first byte must then have bits 1 and 3 clear.
    LinkFault send(std::span<const std::uint8_t> bytes);
    // A reply of out.size() bytes that the drive sends from drive_address
    // on (its page ends tell where its loop takes longer): waits up to
    // ready_timeout for the drive to be ready, then reads it and checks
    // that the drive is back in its ready state.
    LinkFault receive(std::span<std::uint8_t> out, unsigned drive_address, Nanoseconds ready_timeout);
    // The same in steps, for a reply whose first bytes tell how long it is:
    // await_ready, then receive_bytes as often as needed (drive_address the
    // address of out's first byte in drive memory), then end_reply.
    LinkFault receive_bytes(std::span<std::uint8_t> out, unsigned drive_address);
    LinkFault end_reply();
    // Waits up to timeout for the drive to let go of CLK and DATA.
    LinkFault await_release(Nanoseconds timeout);

    // The bound on one byte of a reply away from page ends: the transfer's
    // own limit.
    Nanoseconds byte_time() const;

  private:
    // Two reads that agree.
    int sample(LinkFault &fault);
    void edge(int symbol);

    Lines &lines_;
    const LinkTiming &timing_;
    bool checked_alone_ = false;
    bool reply_started_ = false; // a byte of the current reply has been read
    Nanoseconds last_edge_ = 0;
};

} // namespace vestrik::drivecode

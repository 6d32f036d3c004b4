// What the host's byte transfers have in common: why one failed, what a
// receive gave, and time-stamped line accesses for the transports whose
// bytes depend on the host keeping its own timing.
#pragma once

#include <cstdint>

#include "lines/lines.h"

namespace vestrik::iec {

enum class BusError {
    none,
    not_present,     // no device held DATA after ATN, or nobody listened
    frame,           // no handshake after a byte, or the listener aborted
    slow_acknowledge,// the handshake came, but after its limit: a slow drive
    listener_holdoff,// the listener never became ready
    talker_holdoff,  // the talker never became ready
    lost_clock,      // no CLK edge inside a byte: the talker stopped
    host_overrun,    // the host looked away longer than a phase: the byte is suspect
    no_eoi_ack,      // sending EOI, the listener never pulsed DATA
    bus_stuck,       // CLK or DATA never read released after RESET
    clock_held,      // the host let CLK go to send, and someone else holds it
    not_addressed,   // a transfer without a LISTEN or TALK before it
    lines_failed,    // the backend lost the lines
    no_answer_release, // a JiffyDOS answer that never ended
    reread_differs,  // read again after a host timing overrun, the bytes differ from the first time
    verify_differs,  // written again after a host timing overrun, the file does not read back as written
    data_stuck,      // after a failure, DATA stays asserted with every line of the host let go
};

// A few words for messages.
const char *describe(BusError error);

// What receiving one byte gave.
enum class Received { byte, last_byte, empty, failed };

// One access of the lines with the clock read right before and right after
// it: the access happened somewhere between the two.
struct Stamp {
    Nanoseconds before = 0;
    Nanoseconds after = 0;
};

// Whether an access lay inside [from, to] after a reference access (the
// Go edge), whichever instants within the two stamps they really were.
inline bool within(const Stamp &access, const Stamp &go, Nanoseconds from, Nanoseconds to) {
    return access.before - go.after >= from && access.after - go.before <= to;
}

} // namespace vestrik::iec

// The four wires of the serial bus (and SRQ) as the protocol engine sees
// them: one small interface that every line backend implements (the
// simulated bus, GPIO lines), so the same engine runs on all of them.
//
// Conventions shared by every backend:
//  - A mask has one bit per line (Line below). A set bit means "asserted":
//    pulled to 0 V, logical true. Polarity of the hardware (inverting
//    drivers, inverting inputs) is the backend's business; the engine only
//    ever speaks of asserting and releasing.
//  - Reads give the state of the wires (the wired-AND of every party), never
//    the host's own outputs.
//  - Time is a monotonic clock in nanoseconds whose zero is the backend's
//    own. On real lines it is CLOCK_MONOTONIC; on the simulated bus it is
//    the bus's virtual time, which advances only while the host waits.
//  - Every wait takes an absolute deadline; no call may block past it by
//    more than the backend's scheduling latency. Nothing hangs on a silent
//    or stuck bus.
//  - Calls come from one thread at a time. drive(), driven(), read() and
//    now() never throw, so they are safe in destructors and error paths.
#pragma once

#include <cstdint>
#include <string>

namespace vestrik::iec {

// Bit values of a line mask. They are also the masks of the plugin's
// iec_poll/iec_set/iec_release/iec_wait entry points.
enum Line : unsigned {
    line_data = 0x01,
    line_clock = 0x02,
    line_atn = 0x04,
    line_reset = 0x08,
    line_srq = 0x10,
};
inline constexpr unsigned all_lines = line_data | line_clock | line_atn | line_reset | line_srq;

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds microseconds(std::int64_t us) { return us * 1000; }
inline constexpr Nanoseconds milliseconds(std::int64_t ms) { return ms * 1000000; }

// How a wait should pass the time. Backends that can only spin ignore it.
enum class Pace {
    // Inside a timing window (a byte being received, RFD to CLK as talker):
    // poll as fast as possible, no sleeping, no system calls but the reads.
    spin,
    // A hold-off that may last long (a busy drive, reset): sleep-poll or
    // block on an edge event; a reaction within ~100 µs of the change is
    // enough.
    relaxed,
};

// One observation of the wires.
struct Sample {
    unsigned lines = 0;   // asserted lines
    Nanoseconds at = 0;   // clock when they were read
};

// What a wait saw.
struct WaitResult {
    Sample sample;        // the read that met the condition, or the last read
    bool met = false;     // false: the deadline passed first
    // The longest stretch between two consecutive reads during the wait
    // (0 when the backend observes every change, as the simulated bus
    // does). A gap longer than the talker's shortest phase means a pulse
    // may have gone unseen: the engine then treats the byte as suspect.
    Nanoseconds largest_gap = 0;
};

// Sees every change of the wires a backend knows of (a trace writer).
// Backends that see all parties' edges (the simulated bus) report each one;
// backends on real lines report what their reads and writes show.
class WireObserver {
public:
    virtual ~WireObserver() = default;
    // The wires read `wires` (asserted lines) from `at` on.
    virtual void wires_changed(Nanoseconds at, unsigned wires) = 0;
    // A JiffyDOS byte as the host moves it, which the wires alone do not
    // tell from the standard protocol's bits: it began at its Go edge and
    // ended at the host's last access of it, with its value, whether it
    // was the last (EOI) and whether the host took it (not when it was late
    // inside the byte, the drive had none, or the lines showed no valid
    // byte). Calls come in time order with wires_changed(); optional.
    virtual void jiffydos_began(Nanoseconds at) { (void)at; }
    // On an exit that skips the driver's close (lines/exit_guard.h), once
    // the backend has let go of its lines: the wires as it then reads them.
    // Runs inside a signal handler: async-signal-safe; optional.
    virtual void wires_at_exit(Nanoseconds at, unsigned wires) noexcept {
        (void)at;
        (void)wires;
    }
    virtual void jiffydos_ended(Nanoseconds at, std::uint8_t value, bool last, bool taken) {
        (void)at;
        (void)value;
        (void)last;
        (void)taken;
    }
};

class Lines {
public:
    virtual ~Lines();

    // Asserts the lines in assert_mask and releases those in release_mask,
    // as one write where the backend can (a line in both is released).
    // Lines in neither keep the host's output unchanged.
    virtual void drive(unsigned assert_mask, unsigned release_mask) = 0;

    // The host's own outputs: the lines it asserts now.
    virtual unsigned driven() const = 0;

    // Reads every line in one access.
    virtual Sample read() = 0;

    // The monotonic clock.
    virtual Nanoseconds now() = 0;

    // Reads until (lines & mask) == (want & mask) or the clock passes
    // deadline. A deadline already past still reads once.
    virtual WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) = 0;

    // Keeps the outputs as they are until the clock reaches until (a timed
    // hold: a pulse length, a set-up time, a gap). Returns at once when
    // until is not in the future.
    virtual void hold(Nanoseconds until, Pace pace) = 0;

    // Nonzero once the backend can no longer reach the lines (a GPIO chip
    // removed); the engine then ends the operation with an error.
    virtual bool failed() const { return false; }

    // Whether the host keeps its own timing inside a window of some 80 µs
    // to a few microseconds, every time but for a rare slip: JiffyDOS has
    // no handshake inside a byte, so the engine asks for it only then (a
    // slip is caught by the time stamps, but a host that slips often only
    // repeats work). False unless the backend knows it can.
    virtual bool keeps_timed_windows() const { return false; }

    // One line for the driver name: what the lines are (chip and offsets,
    // the simulated drives and their images).
    virtual std::string describe() const { return {}; }

    // The wires the backend reaches (a mask of Line): every one, unless an
    // optional wire is not wired (lines=gpio without srq=).
    virtual unsigned wires() const { return all_lines; }
};

// Set by the plugin's vestrik_iec_line_test(): lines are opened as they
// are, so that a line test can examine a miswired interface wire by wire
// (lines=gpio then skips its check that the idle bus reads idle).
extern bool open_for_line_test;

// Releases every line the host drives, whatever way the scope is left.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(Lines &lines) : lines_(lines) {}
    ReleaseOnExit(const ReleaseOnExit &) = delete;
    ReleaseOnExit &operator=(const ReleaseOnExit &) = delete;
    ~ReleaseOnExit() {
        if (armed_)
            lines_.drive(0, all_lines);
    }
    // The scope ended well: leave the lines as the protocol has them.
    void keep() { armed_ = false; }

private:
    Lines &lines_;
    bool armed_ = true;
};

} // namespace vestrik::iec

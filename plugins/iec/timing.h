// Every time the bus protocol depends on, in one table: the host's own
// choices (controller, talker, listener) and the simulated 1541's reactions.
// Values sit inside the ranges of the bus description; where it leaves room
// or marks a figure unconfirmed, the comment says which way we leaned.
#pragma once

#include <span>

#include "lines/lines.h"

namespace vestrik::iec {

// The host's side.
struct HostTiming {
    // Tat: after ATN (and before each further command byte) the host waits
    // this long before it checks that some device holds DATA.
    Nanoseconds atn_response = microseconds(1000);
    // Ts: CLK asserted before every bit. A 1541 looks at CLK only every
    // ~52 µs while it waits for the assertion, so the C64's ~70 µs rather
    // than the table's 20 µs minimum; 75 leaves margin.
    Nanoseconds bit_clock_low = microseconds(75);
    // Of that, DATA is set this long before CLK is released (≥20).
    Nanoseconds bit_data_setup = microseconds(25);
    // Tv: CLK released (data valid). ≥20; 40 sits in the 30–60 margin band.
    Nanoseconds bit_valid = microseconds(40);
    // Tne: RFD to CLK asserted must stay under this or the listener takes EOI.
    Nanoseconds ready_response_limit = microseconds(200);
    // Tf: the listener's frame handshake after bit 7.
    Nanoseconds frame_handshake = microseconds(1000);
    // After a frame handshake missed its limit: one within late_acknowledge
    // more is a drive slower than the protocol that took the byte, and the
    // host goes on (failing it would leave the drive with half a name or
    // command: a wrong "file not found"); one later, up to the second
    // limit, a timeout (a very slow drive); none, a missing acknowledge.
    Nanoseconds late_acknowledge = milliseconds(20);
    Nanoseconds slow_acknowledge_limit = milliseconds(200);
    // Tbb: from one frame handshake to releasing CLK for the next byte.
    Nanoseconds between_bytes = microseconds(100);
    // From ATN release after LISTEN to the first data byte's check that a
    // listener holds DATA: a drive that refuses the channel lets go only
    // after it has seen ATN released (a 1541 within 20-70 µs, sd2iec ~40).
    Nanoseconds atn_release_to_data = microseconds(100);
    // Tr: last handshake to ATN release. Minimum 20; 30 for margin.
    Nanoseconds frame_to_atn_release = microseconds(30);
    // After releasing ATN at the end of a frame (UNLISTEN, UNTALK, abort),
    // before releasing CLK and DATA.
    Nanoseconds atn_release_hold = microseconds(60);
    // Talker with EOI: how long to wait for the listener's EOI pulse to
    // start (its timer is 200–256 µs) and to end (≥60–80 µs long).
    Nanoseconds eoi_pulse_start = microseconds(1000);
    Nanoseconds eoi_pulse_end = microseconds(1000);
    // Tye: listener's EOI timer, from RFD. ≥200 (Tne max); typ 250.
    Nanoseconds eoi_timeout = microseconds(250);
    // Tei: the listener's EOI pulse. ≥60; 80 as a device listener needs.
    Nanoseconds eoi_pulse = microseconds(80);
    // After the EOI pulse: no CLK within this means an empty stream.
    Nanoseconds empty_stream = microseconds(256);
    // Inside a byte as listener: the longest wait for the next CLK edge.
    // A 1541 phase is ≤ ~150 µs; "a few ms" catches a dead talker.
    Nanoseconds bit_timeout = microseconds(2000);
    // Tfr: after the handshake of an EOI byte, before letting DATA go.
    Nanoseconds eoi_release = microseconds(60);
    // Turnaround: how long to wait for the new talker's CLK assertion.
    Nanoseconds turnaround_pulse = microseconds(1000);
    // Ttk: ATN release to CLK release at the turnaround (checked).
    Nanoseconds talk_attention_release = microseconds(100);
    // After a receive broken off in the middle of a byte, the next ATN
    // frame waits this long before its first byte, for the talker to
    // finish its bits (eight of ~185 µs, sd2iec a little more).
    Nanoseconds broken_talk_settle = milliseconds(3);
    // After a byte the host sent was not acknowledged, the lines stay
    // released this long before the next ATN: a listener that lost a bit
    // waits in the middle of its byte for one more CLK release (a 1541
    // looks every 13 µs, and not at ATN), then sees ATN gone while it
    // waits for CLK asserted (every ~52 µs) and drops out. Without it the
    // next frame finds that listener deaf: "no device".
    Nanoseconds broken_send_settle = milliseconds(1);
    // CLK still asserted this long after the host let it go, as a talker
    // ready to send, is held by someone else: a stuck line.
    Nanoseconds clock_stuck = milliseconds(2);
    // After a failure, DATA still asserted this long with every line of
    // the host let go is a stuck line, not a busy drive: a drive holds it
    // so only in its self-test (about 1 s, unconfirmed: as long as the
    // host's wait after RESET), and a listener writing a block for a few
    // ms. (A hold-off under ATN, where a busy drive's hardware holds DATA
    // for as long as a format runs, is another thing.) Once found stuck,
    // each frame looks again for clock_stuck only.
    Nanoseconds data_stuck = milliseconds(3000);
    // Hold-offs: a listener not ready (a command running, a format) and a
    // talker not ready (a block being read). Long, not forever.
    Nanoseconds listener_holdoff = milliseconds(120000);
    Nanoseconds talker_holdoff = milliseconds(5000);
    // The shortest phase a device talker keeps (34 µs after UI-): a longer
    // gap between two reads inside a byte may have hidden a pulse.
    Nanoseconds shortest_talker_phase = microseconds(34);
    // RESET: pulse length, then the wait for the drive's self-test.
    Nanoseconds reset_pulse = milliseconds(100);
    Nanoseconds reset_quiet = milliseconds(100);
    Nanoseconds reset_minimum = milliseconds(1500);
    Nanoseconds reset_limit = milliseconds(3000);
    // Line-level iec_wait: the longest a single call waits.
    Nanoseconds line_wait_limit = milliseconds(1000);
};

// The simulated 1541 (DOS 2.6 poll loops).
struct DriveTiming {
    // ATN asserted to DATA asserted, by the hardware XOR.
    Nanoseconds atn_hardware = microseconds(1);
    // The idle loop's ATN poll: "tens of µs".
    Nanoseconds idle_poll = microseconds(20);
    // Firmware ATN service, after noticing the flag, before it takes DATA.
    Nanoseconds atn_service = microseconds(10);
    // Listener: poll for CLK released at the start of a byte (~52), RFD
    // ~16 µs after noticing.
    Nanoseconds ready_poll = microseconds(52);
    Nanoseconds ready_delay = microseconds(16);
    // Listener: EOI timer from DATA reading released, and its pulse.
    Nanoseconds eoi_timer = microseconds(256);
    Nanoseconds eoi_pulse = microseconds(73);
    // Listener inside a byte: poll for CLK released (13 cycles) and for
    // CLK asserted (~52 cycles, with the ATN check).
    Nanoseconds bit_release_poll = microseconds(13);
    Nanoseconds bit_assert_poll = microseconds(52);
    // Listener: frame handshake after noticing CLK asserted past bit 7
    // (with the poll, 20–70 in all).
    Nanoseconds frame_ack = microseconds(20);
    // Drop-out after a command byte for another device.
    Nanoseconds drop_out = microseconds(20);
    // Talker: poll for RFD, then RFD to CLK asserted (30–80 in all).
    Nanoseconds rfd_poll = microseconds(20);
    Nanoseconds rfd_response = microseconds(30);
    // Talker: CLK asserted before bit 0 (~130–150) and between bits
    // (~105–115); DATA set this long before CLK release; DATA released
    // this long after CLK asserted.
    Nanoseconds first_bit_low = microseconds(140);
    Nanoseconds bit_low = microseconds(110);
    Nanoseconds bit_setup = microseconds(22);
    Nanoseconds data_release = microseconds(19);
    // Talker: CLK released (valid): 75 at C64 speed, 34 after UI-.
    Nanoseconds bit_valid = microseconds(75);
    Nanoseconds bit_valid_fast = microseconds(34);
    // Talker: handshake poll, gap before the next byte (~350, unconfirmed:
    // the only figure is a comment in one implementation).
    Nanoseconds handshake_poll = microseconds(13);
    Nanoseconds between_bytes = microseconds(350);
    // After the handshake of an EOI byte, before letting both lines go.
    Nanoseconds eoi_release = microseconds(20);
    // Turnaround: ATN release noticed (20–70), CLK held ≥80 (the DOS
    // source: "must be 80us+"), or a short pulse when nothing is to send.
    Nanoseconds turnaround_poll = microseconds(50);
    Nanoseconds turnaround_delay = microseconds(20);
    Nanoseconds turnaround_hold = microseconds(100);
    Nanoseconds turnaround_empty = microseconds(40);
    // Self-test after RESET (~1 s, derived and unconfirmed).
    Nanoseconds self_test = milliseconds(1000);
    // Waiting for ATN released (after UNLISTEN/UNTALK, dropped out).
    Nanoseconds atn_release_poll = microseconds(20);

    // With a JiffyDOS ROM (times counted from the ROM's cycles, derived):
    // CLK held this long before bit 7 of its own TALK or LISTEN (from the
    // drive's sight of it) is the request, answered with DATA held.
    Nanoseconds jiffy_threshold = microseconds(218);
    Nanoseconds jiffy_answer = microseconds(100);
    // The loop that waits for a byte's Go edge (7 cycles).
    Nanoseconds jiffy_poll = microseconds(7);
    // The host sends: after the Go, the drive reads the four pairs and the
    // flag at these times, and says "got it" (DATA asserted) at the last;
    // DATA let go again when it can take the next byte.
    Nanoseconds jiffy_receive_samples[5] = {microseconds(13), microseconds(26), microseconds(37), microseconds(50),
                                            microseconds(63)};
    Nanoseconds jiffy_receive_acknowledge = microseconds(69);
    Nanoseconds jiffy_receive_ready = microseconds(20);
    // The drive sends: after the Go, the four pairs and the status go on
    // the lines at these times; an EOI status is held, then all let go.
    Nanoseconds jiffy_send_times[5] = {microseconds(6), microseconds(16), microseconds(27), microseconds(37),
                                       microseconds(48)};
    Nanoseconds jiffy_send_eoi_hold = microseconds(50);
    // After the host has taken a byte, CLK is let go for the next.
    Nanoseconds jiffy_send_gap = microseconds(20);
    // The LOAD variant (TALK + $61). Between blocks, the escape: CLK let
    // go with DATA held ("a block follows") or let go ("the end") for this
    // long (1541 75; sd2iec 56.6), then the block's bytes: pairs set at
    // these times after the Go is seen (1541 6/16/27/37), held until
    // load_hold, the next Go looked for from load_ready (38-39 µs after
    // pair 4), the escape flag (CLK) after a block's last byte from
    // load_flag. A block has load_block bytes (a sector's), the first two
    // less (the load address went on channel 0 before); the next one is
    // ready load_next_block after the escape began (a real drive reads a
    // sector; sd2iec's card ≈4.4 ms; the virtual drive's model: 1 ms). The
    // clean end: CLK let go for load_end_gap, then a pulse of
    // load_end_pulse (1541 and sd2iec 100).
    Nanoseconds jiffy_load_escape = microseconds(75);
    Nanoseconds jiffy_load_times[4] = {microseconds(6), microseconds(16), microseconds(27), microseconds(37)};
    Nanoseconds jiffy_load_hold = microseconds(48);
    Nanoseconds jiffy_load_flag = microseconds(52);
    Nanoseconds jiffy_load_ready = microseconds(75);
    int jiffy_load_block = 254;
    Nanoseconds jiffy_load_next_block = microseconds(1000);
    Nanoseconds jiffy_load_end_gap = microseconds(100);
    Nanoseconds jiffy_load_end_pulse = microseconds(100);
};

// JiffyDOS, the host's side: when it acts after each byte's Go edge, and
// the window each access must fall into for the byte to count. A window is
// the overlap of what a 1541 with a JiffyDOS ROM takes (counted from its
// ROM's cycles) and what the sd2iec firmware took in measurements; the
// host acts in the middle of it where the C64's own timing allows.
struct JiffyWindow {
    Nanoseconds at;   // when the host acts, after Go
    Nanoseconds from; // the earliest the access may really happen
    Nanoseconds to;   // the latest
};

struct JiffyTiming {
    // The request: CLK held before bit 7 of a command byte under ATN, while
    // DATA is watched for the device's answer (drives answer after ~218-229
    // µs; the C64's JiffyDOS waits 400).
    Nanoseconds request = microseconds(400);
    // The answer (DATA held ~80-101 µs) must end within this.
    Nanoseconds answer_end = microseconds(1000);
    // A host that looked away this long during the request may have missed
    // the shortest answer (80 µs).
    Nanoseconds answer_gap = microseconds(80);

    // Receive (after TALK): Go no sooner than this after the drive let CLK
    // go (a 1541 needs 31 µs to reach its send loop).
    Nanoseconds receive_go = microseconds(32);
    // Samples of the four bit pairs and the status after Go (1541 valid
    // 13-16, 23-27, 34-37, 44-48, status from 55; sd2iec wider).
    JiffyWindow receive_pairs[4] = {
        {14500, microseconds(13), microseconds(16)},
        {microseconds(25), microseconds(23), microseconds(27)},
        {35500, microseconds(34), microseconds(37)},
        {microseconds(46), microseconds(44), microseconds(48)},
    };
    JiffyWindow receive_status = {58500, microseconds(55), microseconds(62)};
    // "Taken, busy": DATA asserted after the status sample (no limit).
    Nanoseconds receive_taken = microseconds(63);
    // After the last byte the drive lets go of DATA within this (sd2iec
    // ~40 µs after "taken"); one that does not has failed.
    Nanoseconds eoi_let_go = microseconds(1000);

    // Send (after LISTEN): Go no sooner than this after the drive let DATA
    // go (the C64 waits 30, a 1541 needs 4).
    Nanoseconds send_go = microseconds(30);
    // The four pairs and the flag, set after Go (the C64's own figures; a
    // 1541 samples pair 1 at 13-20, 2 at 26-33, 3 at 37-44, 4 at 50-57, the
    // flag at 63-70; sd2iec about 4 µs earlier for each).
    JiffyWindow send_pairs[4] = {
        {microseconds(11), microseconds(7), microseconds(13)},
        {microseconds(24), microseconds(20), microseconds(26)},
        {microseconds(35), microseconds(33), microseconds(37)},
        {microseconds(48), microseconds(44), microseconds(50)},
    };
    JiffyWindow send_flag = {microseconds(61), microseconds(57), microseconds(63)};
    // After an EOI flag, CLK back and DATA let go (sd2iec re-arms at 93:
    // a CLK still released then is a Go to it).
    JiffyWindow send_eoi_end = {microseconds(81), microseconds(70), microseconds(90)};
    // The drive's "got it" (DATA asserted: a 1541 at 69-76, sd2iec 73-93),
    // read once; after an EOI byte once the host has let DATA go.
    JiffyWindow send_acknowledge = {microseconds(80), microseconds(77), microseconds(92)};
    JiffyWindow send_eoi_acknowledge = {microseconds(86), microseconds(82), microseconds(92)};

    // ATN no sooner than this after the host took a byte: sooner, sd2iec
    // counts the byte as not delivered and sends it again after the next
    // TALK (0.5 µs measured; 20 for margin).
    Nanoseconds atn_after_taken = microseconds(20);

    // The LOAD variant (TALK + $61). A byte: Go is DATA asserted; the
    // escape flag (CLK) read while the drive still shows it (a 1541 holds
    // it ≥4 µs, sd2iec until its first pair at ≈10); DATA let go again long
    // enough after Go for the drive's 7-cycle loop and before the first
    // sample (the computer at 12; 10 here, clear of the drive's first pair,
    // which comes 7-13 µs after Go); the pairs where a 1541 and sd2iec both
    // hold them.
    JiffyWindow load_flag = {microseconds(4), 0, microseconds(6)};
    JiffyWindow load_go_end = {microseconds(10), microseconds(7), microseconds(13)};
    JiffyWindow load_pairs[4] = {
        {14500, microseconds(13), microseconds(16)},
        {microseconds(25), microseconds(23), microseconds(27)},
        {35500, microseconds(34), microseconds(37)},
        {microseconds(46), microseconds(44), microseconds(48)},
    };
    // From one Go to the next: a 1541 looks for it again 38-39 µs after its
    // fourth pair (≥84 after Go, derived), sd2iec ≥71.6 (measured).
    Nanoseconds load_go_to_go = microseconds(90);
    Nanoseconds load_go_to_go_least = microseconds(84);
    // A block's first Go no sooner than this after the drive let DATA go.
    Nanoseconds load_block_go = microseconds(4);
    // Between blocks the drive signals on its own: CLK let go with DATA
    // held for "a block follows" (held ≥50 µs by sd2iec, 75 by a 1541), so
    // the host never looks away for this long while it waits.
    Nanoseconds load_escape_gap = microseconds(45);
    // The clean end: a CLK pulse (≈100 µs) within load_end after DATA said
    // "the end", over within load_end_pulse.
    Nanoseconds load_end = microseconds(1100);
    Nanoseconds load_end_pulse = microseconds(1000);
    // The longest block (a sector's 254 bytes; a few more for margin) and
    // the longest file the LOAD variant moves (16 MiB, more than any disk
    // holds): more is a drive gone wrong.
    std::size_t load_block_most = 256;
    std::uint64_t load_most = 1ull << 24;
};

inline constexpr HostTiming host_timing{};
inline constexpr JiffyTiming jiffy_timing{};
inline constexpr DriveTiming drive_timing{};

// One named constant with the range the bus description gives it, for the
// table test and for the benchmark's printout.
struct TimingRow {
    const char *name;
    Nanoseconds value;
    Nanoseconds minimum;
    Nanoseconds maximum; // -1: no upper bound
};
std::span<const TimingRow> timing_rows();

// The fastest a byte can go from a 1541 talker to an ideal listener (one
// that reacts at once), gap included: the protocol's limit with these
// timings.
Nanoseconds ideal_drive_byte_time(const DriveTiming &timing);

} // namespace vestrik::iec

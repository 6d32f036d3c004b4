/*
 * Lays the bus timings out as a table of name, value and allowed range, and works out the shortest
 * byte time of a talking drive. The values come from the constants in the header, so a change
 * there shows up here without an edit. Some bounds are themselves other timings: the drive's poll
 * for CLK asserted has to stay below the host's clock-low time, so changing one constant can push
 * a different row out of its range. Nothing is checked here; comparing value and range is left to
 * whoever reads the rows.
 */
#include "timing.h"

namespace vestrik::iec {

namespace {

// Bounds are nanoseconds like the values, so us(70) is 70000. A limit that must not be reached is
// written as the timing minus 1: 74999 for a clock-low time of 75 µs.
constexpr Nanoseconds us(std::int64_t value) { return microseconds(value); }
// Test for this before comparing, since every real value is greater than -1.
constexpr Nanoseconds unbounded = -1;
constexpr const HostTiming &h = host_timing;
// Rows for a poll plus a delay add the worst case of both: 52 + 16 = 68 µs for the drive's RFD,
// against a limit of 70.
constexpr const DriveTiming &d = drive_timing;

// Name, value, and the range the bus description allows for it.
constexpr TimingRow rows[] = {
    {"host Tat: wait before checking DATA under ATN", h.atn_response, us(1000), us(1100)},
    {"host Ts: CLK asserted before a bit (≥70 for a 1541, <200 under ATN)", h.bit_clock_low, us(70), us(199)},
    {"host DATA set before CLK release", h.bit_data_setup, us(20), h.bit_clock_low - us(20)},
    {"host Tv: CLK released (<200 under ATN)", h.bit_valid, us(20), us(199)},
    {"host Tne: RFD to CLK asserted, limit", h.ready_response_limit, 0, us(200)},
    {"host Tf: frame handshake limit", h.frame_handshake, us(1000), us(1000)},
    {"host Tbb: between bytes", h.between_bytes, us(100), unbounded},
    {"host ATN release to the first data byte (a refusing drive lets go within 70)", h.atn_release_to_data,
     us(70), unbounded},
    {"host Tr: frame to ATN release", h.frame_to_atn_release, us(20), unbounded},
    {"host ATN release to CLK/DATA release", h.atn_release_hold, us(50), us(100)},
    {"host Tye: listener EOI timer", h.eoi_timeout, us(200), us(256)},
    {"host Tei: listener EOI pulse", h.eoi_pulse, us(60), unbounded},
    {"host empty-stream window after the EOI pulse", h.empty_stream, us(200), us(512)},
    {"host turnaround: wait for the talker's CLK", h.turnaround_pulse, us(80), us(1000)},
    {"host Ttk: ATN release to CLK release", h.talk_attention_release, us(20), us(100)},
    {"host Tfr: EOI acknowledge", h.eoi_release, us(60), unbounded},
    {"host listener: no CLK edge inside a byte", h.bit_timeout, us(200), us(10000)},
    {"host after a byte not acknowledged, released before the next ATN (a 1541 listener: 13 + 52 poll)",
     h.broken_send_settle, us(70), milliseconds(3)},
    {"host after a failure: DATA held with the host let go is stuck after", h.data_stuck, h.reset_minimum,
     h.reset_limit},
    {"host shortest talker phase (34 after UI-)", h.shortest_talker_phase, us(34), us(60)},
    {"host RESET pulse", h.reset_pulse, milliseconds(100), unbounded},
    {"host RESET: quiet lines before going on", h.reset_quiet, milliseconds(100), unbounded},
    {"host RESET: shortest wait for the self-test", h.reset_minimum, milliseconds(1500), unbounded},
    {"host RESET: give up after", h.reset_limit, milliseconds(3000), milliseconds(10000)},
    {"drive ATN to DATA (hardware)", d.atn_hardware, 0, us(1)},
    {"drive RFD after CLK released (poll + delay, 16-70)", d.ready_poll + d.ready_delay, us(16), us(70)},
    {"drive listener EOI timer", d.eoi_timer, us(256), us(256)},
    {"drive listener EOI pulse (Tei ≥60)", d.eoi_pulse, us(60), unbounded},
    {"drive listener frame handshake (poll + delay, Tf ≤1000)", d.bit_assert_poll + d.frame_ack, us(20), us(1000)},
    {"drive listener poll for CLK asserted (must stay under host Ts)", d.bit_assert_poll, 0, h.bit_clock_low - 1},
    {"drive listener poll for CLK released (must stay under host Tv)", d.bit_release_poll, 0, h.bit_valid - 1},
    {"drive talker RFD to CLK asserted (poll + delay, Tne ≤200)", d.rfd_poll + d.rfd_response, us(30), us(200)},
    {"drive talker CLK asserted before bit 0", d.first_bit_low, us(130), us(150)},
    {"drive talker CLK asserted between bits (Tpr ≥60)", d.bit_low, us(105), us(115)},
    {"drive talker DATA set before CLK release", d.bit_setup, us(20), us(25)},
    {"drive talker CLK released (Tv ≥60 when a device talks)", d.bit_valid, us(60), us(80)},
    {"drive talker CLK released after UI-", d.bit_valid_fast, us(20), us(60)},
    {"drive talker Tbb: between bytes", d.between_bytes, us(100), unbounded},
    {"drive turnaround: ATN release noticed", d.turnaround_poll + d.turnaround_delay, us(20), us(70)},
    {"drive turnaround: Tda CLK hold", d.turnaround_hold, us(80), h.turnaround_pulse},
    {"drive self-test after RESET", d.self_test, milliseconds(500), h.reset_minimum},
};

} // namespace

// The view stays valid for the whole run, since the array behind it has static storage.
std::span<const TimingRow> timing_rows() { return rows; }

// With the default timings this is 30 + 140 + 600 + 770 + 350 = 1890 µs. There are eight valid
// phases but only seven ordinary low ones, as bit 0 has its own longer one. The talker's poll
// times are left out, which makes this a lower bound. The fast rate after UI- is not picked up by
// itself: the caller has to pass a copy with bit_valid set to 34 µs, which gives 1562 µs.
Nanoseconds ideal_drive_byte_time(const DriveTiming &t) {
    // Ready to send, RFD at once, CLK asserted after the talker's response,
    // bit 0 after the long first phase, then 7 more bits, the handshake at
    // once, and the talker's gap before the next byte.
    return t.rfd_response + t.first_bit_low + 8 * t.bit_valid + 7 * t.bit_low + t.between_bytes;
}

} // namespace vestrik::iec

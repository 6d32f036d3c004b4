// A simulated 1541 on the simulated bus: the device side of the protocol
// as the drive's DOS 2.6 poll loops do it, in front of the shared DOS
// (vestrik::dos::Drive), which it calls byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "sim/bus.h"
#include "sim/timed_device.h"
#include "timing.h"

namespace vestrik::iec::sim {

// Failures on the wires, each set once by the configuration and cleared by
// a RESET of the bus. Counts are 1-based data bytes the drive sends or
// receives since it was powered on or reset.
struct WireFaults {
    bool absent = false;          // never answers ATN
    unsigned stop_at = 0;         // stops dead in the middle of this byte
    unsigned reset_at = 0;        // resets itself in the middle of this byte
    unsigned stuck_clock_at = 0;  // CLK sticks asserted from this byte on
    unsigned stuck_data_at = 0;   // DATA sticks asserted from this byte on
    Nanoseconds slow = 0;         // listener: RFD and handshake this much later
    Nanoseconds jitter = 0;       // up to this much more on every reaction
    std::uint64_t seed = 1;

    // "absent, stop:N, reset:N, stuck-clk:N, stuck-data:N, slow:US,
    // jitter:US, seed:N" separated by commas; nullopt with a reason.
    static std::optional<WireFaults> parse(std::string_view text, std::string *reason);
};

// What the drive's ROM can do beyond the 1541's own DOS.
struct RomOptions {
    // A JiffyDOS ROM: the device side of JiffyDOS's byte transfers, for a
    // host that asks for them in the drive's TALK or LISTEN.
    bool jiffydos = false;
};

class SimDrive final : public TimedDevice {
public:
    SimDrive(dos::DriveSettings settings, WireFaults faults, RomOptions rom = {},
             const DriveTiming &timing = drive_timing);

    // Joins the bus (once): the same as Bus::attach(drive).
    void attach(Bus &bus);
    void joined(Bus &bus, DeviceId id) override;

    void wake(Bus &bus, int timer) override;
    void wires_changed(Bus &bus, unsigned before, unsigned after) override;

    dos::Drive &drive() { return drive_; }
    int device() const { return device_; }
    // Data bytes moved since power-on or reset.
    std::uint64_t bytes() const { return bytes_; }

private:
    enum class State {
        off, self_test, idle, atn_service, rx_ready, rx_rfd, rx_first, rx_eoi_pulse, rx_bit_release,
        rx_bit_assert, rx_ack, drop_out, hold_to_atn_release, turnaround, turnaround_hold, turnaround_empty,
        tx_ready_pulse_low, tx_ready_pulse_high, tx_rfd, tx_rfd_response, tx_eoi_low, tx_eoi_high, tx_bit_data_release,
        tx_bit_setup, tx_bit_valid, tx_bit_end, tx_last_release, tx_handshake, tx_gap, tx_eoi_done, dead,
        jiffy_rx_ready, jiffy_rx_go, jiffy_rx_sample, jiffy_rx_acknowledge, jiffy_tx_go, jiffy_tx_step,
        jiffy_tx_taken,
        // The LOAD variant (load_variant.cpp).
        load_escaped, load_next_block, load_block, load_go, load_pair, load_hold, load_ready, load_flag,
        load_flag_go, load_end_gap, load_end_pulse,
    };
    enum class Role { none, listener, talker };
    using Predicate = bool (SimDrive::*)(unsigned wires) const;

    static constexpr int firmware = 0;
    static constexpr int eoi_timer = 1;
    static constexpr int hardware = 2;
    static constexpr int jiffy_timer = 3; // the request's measure and the answer's end

    // Poll loops: check pred every period (and ATN, when atn_check); exact:
    // a ROM loop of fixed cycles, free of the jitter fault.
    void await(State state, Predicate pred, Nanoseconds period, bool atn_check, bool exact = false);
    // At a time of the ROM's own timing (no jitter), then state.
    void at_time(State state, Nanoseconds when);
    // A fixed delay, then state.
    void after(State state, Nanoseconds delay);
    void on_firmware();
    void apply();
    void release_all();
    Nanoseconds jitter();
    bool fault_strikes(unsigned at) const { return at != 0 && bytes_ == at && bit_ == 3; }
    bool mid_byte_faults();

    bool clock_released(unsigned w) const { return !(w & line_clock); }
    bool clock_asserted(unsigned w) const { return (w & line_clock) != 0; }
    bool data_released(unsigned w) const { return !(w & line_data); }
    bool data_asserted(unsigned w) const { return (w & line_data) != 0; }
    bool atn_asserted(unsigned w) const { return (w & line_atn) != 0; }
    bool atn_released(unsigned w) const { return !(w & line_atn); }
    // The ATN check of a poll loop: ATN asserted while serving a channel, or
    // released while a command byte comes in.
    bool atn_changed(unsigned w) const { return atn_check_ && (under_atn_ ? atn_released(w) : atn_asserted(w)); }
    bool clock_released_or_atn_released(unsigned w) const { return !(w & line_clock) || !(w & line_atn); }

    void atn_begin();
    void rx_begin(bool under_atn);
    void byte_received();
    void command(uint8_t byte);
    void atn_end();
    bool next_byte();
    void tx_ready();
    void tx_start_bits(bool first);
    void abort_talk();
    void power_off();
    // JiffyDOS: whether this command byte (bits 0-6 so far) is the drive's
    // own TALK or LISTEN; the request's timer; the byte transfers.
    bool jiffy_candidate() const;
    void on_jiffy_timer();
    void jiffy_rx_ready();
    void jiffy_tx_ready();
    // JiffyDOS's LOAD variant, after TALK + $61 in a session: its start
    // after the turnaround, and its steps (false for a state not its own).
    void load_start();
    bool load_step(State state);
    void watch_commands(uint8_t byte);

    dos::Drive drive_;
    WireFaults faults_;
    RomOptions rom_;
    const DriveTiming &timing_;
    int device_ = 8;

    State state_ = State::idle;
    Predicate pred_ = nullptr;
    Nanoseconds period_ = 0;
    Nanoseconds origin_ = 0;
    bool atn_check_ = false;
    bool exact_ = false;

    bool fw_clock_ = false, fw_data_ = false, hw_pull_ = false, atna_ = false;
    unsigned stuck_ = 0;
    bool under_atn_ = false;
    bool dropped_ = false;
    Role role_ = Role::none;
    int addressed_ = 0;  // primary address of the last LISTEN/TALK to us
    int secondary_ = 0;
    bool eoi_ = false;
    bool eoi_timer_running_ = false;
    uint8_t byte_ = 0;
    int bit_ = 0;
    Nanoseconds bit_start_ = 0;
    bool fast_ = false;
    std::string command_;  // channel-15 bytes, for UI- and UI+

    // JiffyDOS: the request being timed or answered, the session it opened
    // (until the next ATN), the step within a byte and the byte's Go.
    enum class Request { none, timing, answering } request_ = Request::none;
    bool jiffy_session_ = false;
    int step_ = 0;
    Nanoseconds go_at_ = 0;
    // The LOAD variant: asked for, blocks begun, bytes left in the block,
    // the file's last byte gone.
    bool load_ = false;
    int load_blocks_ = 0;
    int block_left_ = 0;
    bool load_ended_ = false;

    struct Held {
        bool valid = false;
        uint8_t byte = 0;
        bool eoi = false;
        int secondary = 0;
    } held_;

    std::uint64_t bytes_ = 0;
    std::uint64_t random_ = 1;
};

} // namespace vestrik::iec::sim

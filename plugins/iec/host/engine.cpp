#include "host/engine.h"

#include <array>

namespace vestrik::iec {

namespace {

constexpr uint8_t listen_command = 0x20;
constexpr uint8_t unlisten_command = 0x3F;
constexpr uint8_t talk_command = 0x40;
constexpr uint8_t untalk_command = 0x5F;
constexpr uint8_t secondary_command = 0x60;
constexpr uint8_t close_command = 0xE0;
constexpr uint8_t open_command = 0xF0;

struct ErrorText {
    BusError error;
    const char *text;
};
constexpr ErrorText error_texts[] = {
    {BusError::none, "no error"},
    {BusError::not_present, "device not present"},
    {BusError::frame, "frame error: the listener did not acknowledge the byte"},
    {BusError::listener_holdoff, "the listener never became ready"},
    {BusError::talker_holdoff, "the talker never became ready"},
    {BusError::lost_clock, "the talker stopped in the middle of a byte"},
    {BusError::host_overrun, "host timing overrun: the byte is not trusted"},
    {BusError::no_eoi_ack, "the listener did not acknowledge EOI"},
    {BusError::bus_stuck, "bus stuck: CLK or DATA stays asserted"},
    {BusError::not_addressed, "no device was addressed"},
    {BusError::lines_failed, "the bus lines can no longer be reached"},
};

uint8_t low5(int value) { return static_cast<uint8_t>(value & 0x1F); }
uint8_t low4(int value) { return static_cast<uint8_t>(value & 0x0F); }

} // namespace

const char *describe(BusError error) {
    for (const auto &row : error_texts)
        if (row.error == error)
            return row.text;
    return "bus error";
}

Engine::Engine(Lines &lines, const HostTiming &timing) : lines_(lines), timing_(timing) {
    lines_.drive(0, all_lines);
}

Engine::~Engine() { lines_.drive(0, all_lines); }

bool Engine::fail(BusError error) {
    error_ = lines_.failed() ? BusError::lines_failed : error;
    return false;
}

void Engine::let_go() {
    lines_.drive(0, line_clock | line_data);
    talking_ = listening_ = false;
}

int Engine::listen(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(listen_command | low5(device)),
                                       static_cast<uint8_t>(secondary_command | low5(secondary))};
    return frame(bytes, Ending::host_talks) ? 0 : 1;
}

int Engine::talk(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(talk_command | low5(device)),
                                       static_cast<uint8_t>(secondary_command | low5(secondary))};
    return frame(bytes, Ending::host_listens) ? 0 : 1;
}

int Engine::open(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(listen_command | low5(device)),
                                       static_cast<uint8_t>(open_command | low4(secondary))};
    return frame(bytes, Ending::host_talks) ? 0 : 1;
}

int Engine::close(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(listen_command | low5(device)),
                                       static_cast<uint8_t>(close_command | low4(secondary))};
    if (!frame(bytes, Ending::host_talks))
        return 1;
    return unlisten();
}

int Engine::unlisten() {
    const std::array<uint8_t, 1> bytes{unlisten_command};
    return frame(bytes, Ending::released) ? 0 : 1;
}

int Engine::untalk() {
    const std::array<uint8_t, 1> bytes{untalk_command};
    return frame(bytes, Ending::released) ? 0 : 1;
}

bool Engine::flush_pending() {
    if (!has_pending_)
        return true;
    has_pending_ = false;
    return talking_ && send_byte(pending_, true);
}

bool Engine::frame(std::span<const uint8_t> bytes, Ending ending) {
    // The byte held back goes first, with EOI, as the computer's DOS does.
    const bool flushed = flush_pending();
    const BusError flush_error = error_;
    error_ = BusError::none;
    talking_ = listening_ = false;
    stream_over_ = false;
    // The host is now the talker: ATN and CLK asserted, DATA let go.
    lines_.drive(line_atn | line_clock, line_data);
    next_byte_at_ = 0;
    bool ok = true;
    for (uint8_t byte : bytes) {
        // Devices that are not addressed drop out within this time, so the
        // check below tells whether the addressed one is there.
        lines_.hold(lines_.now() + timing_.atn_response, Pace::relaxed);
        if (!(lines_.read().lines & line_data)) {
            ok = fail(BusError::not_present);
            break;
        }
        if (!send_byte(byte, false)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        lines_.drive(0, line_atn);
        lines_.hold(lines_.now() + timing_.atn_release_hold, Pace::relaxed);
        let_go();
        return false;
    }
    lines_.hold(lines_.now() + timing_.frame_to_atn_release, Pace::spin);
    switch (ending) {
    case Ending::host_talks:
        lines_.drive(0, line_atn);
        talking_ = true;
        // A device that refuses the channel lets go only once it has seen
        // ATN go: the first byte's presence check waits for that.
        next_byte_at_ = lines_.now() + timing_.atn_release_to_data;
        break;
    case Ending::host_listens: {
        // Turnaround: the host becomes a listener (DATA) and lets ATN and
        // CLK go back to back, so the new talker sees CLK free in time.
        lines_.drive(line_data, line_atn);
        const Nanoseconds atn_released = lines_.now();
        lines_.drive(0, line_clock);
        if (lines_.now() - atn_released > timing_.talk_attention_release)
            return fail(BusError::host_overrun);
        // The talker answers with CLK; a host that missed the pulse goes on
        // all the same: a missing stream then shows as an empty one.
        lines_.wait(line_clock, line_clock, lines_.now() + timing_.turnaround_pulse, Pace::spin);
        listening_ = true;
        eoi_ = false;
        break;
    }
    case Ending::released:
        lines_.drive(0, line_atn);
        lines_.hold(lines_.now() + timing_.atn_release_hold, Pace::relaxed);
        let_go();
        break;
    }
    if (!flushed) {
        error_ = flush_error;
        return false;
    }
    return true;
}

bool Engine::send_byte(uint8_t byte, bool eoi) {
    lines_.hold(next_byte_at_, Pace::relaxed);
    // Before anything, a listener must hold DATA: nobody does when the
    // device refused the channel or went away.
    if (!(lines_.read().lines & line_data))
        return fail(BusError::not_present);
    lines_.drive(0, line_clock); // ready to send
    WaitResult ready = lines_.wait(line_data, 0, lines_.now() + timing_.listener_holdoff, Pace::relaxed);
    if (!ready.met)
        return fail(BusError::listener_holdoff);
    const Nanoseconds ready_at = ready.sample.at;
    if (eoi) {
        // No CLK: the listener takes EOI after its timer and pulses DATA.
        if (!lines_.wait(line_data, line_data, lines_.now() + timing_.eoi_pulse_start, Pace::spin).met)
            return fail(BusError::no_eoi_ack);
        if (!lines_.wait(line_data, 0, lines_.now() + timing_.eoi_pulse_end, Pace::spin).met)
            return fail(BusError::no_eoi_ack);
    }
    for (int bit = 0; bit < 8; ++bit) {
        lines_.drive(line_clock, line_data);
        const Nanoseconds low_at = lines_.now();
        if (bit == 0 && !eoi && low_at - ready_at >= timing_.ready_response_limit) {
            // Too late: the listener has taken EOI and pulses DATA. Let the
            // pulse end; the byte arrives flagged EOI, which a drive
            // ignores inside a file or a command.
            if (!lines_.wait(line_data, 0, low_at + timing_.eoi_pulse_end, Pace::spin).met)
                return fail(BusError::frame);
        }
        lines_.hold(low_at + timing_.bit_clock_low - timing_.bit_data_setup, Pace::spin);
        if (lines_.read().lines & line_data)
            return fail(BusError::frame); // the listener aborted the byte
        if (!((byte >> bit) & 1))
            lines_.drive(line_data, 0);
        lines_.hold(low_at + timing_.bit_clock_low, Pace::spin);
        lines_.drive(0, line_clock);
        lines_.hold(lines_.now() + timing_.bit_valid, Pace::spin);
    }
    lines_.drive(line_clock, line_data);
    WaitResult handshake = lines_.wait(line_data, line_data, lines_.now() + timing_.frame_handshake, Pace::spin);
    // Read once more before calling it a frame error: the host may have
    // been the late one.
    if (!handshake.met && !(lines_.read().lines & line_data))
        return fail(BusError::frame);
    next_byte_at_ = lines_.now() + timing_.between_bytes;
    return true;
}

int Engine::write(const uint8_t *bytes, std::size_t length) {
    if (!talking_) {
        fail(BusError::not_addressed);
        return 0;
    }
    std::size_t done = 0;
    for (; done < length; ++done) {
        if (has_pending_ && !send_byte(pending_, false)) {
            has_pending_ = false;
            let_go();
            // The byte held back was counted by the call before.
            return static_cast<int>(done > 0 ? done - 1 : 0);
        }
        pending_ = bytes[done];
        has_pending_ = true;
    }
    return static_cast<int>(done);
}

Engine::Received Engine::receive_byte(uint8_t &byte) {
    // The talker lets CLK go when it has a byte ready: a hold-off.
    WaitResult ready = lines_.wait(line_clock, 0, lines_.now() + timing_.talker_holdoff, Pace::relaxed);
    if (!ready.met) {
        fail(BusError::talker_holdoff);
        return Received::failed;
    }
    lines_.drive(0, line_data); // ready for data
    const Nanoseconds rfd_at = lines_.now();
    bool last = false;
    WaitResult started = lines_.wait(line_clock, line_clock, rfd_at + timing_.eoi_timeout, Pace::spin);
    // A host that looked away here cannot tell EOI from a first bit it
    // slept through.
    if (gap_too_long(started)) {
        fail(BusError::host_overrun);
        return Received::failed;
    }
    // EOI only from a fresh read that still shows CLK released.
    if (!started.met && !(lines_.read().lines & line_clock)) {
        last = true;
        lines_.drive(line_data, 0);
        lines_.hold(lines_.now() + timing_.eoi_pulse, Pace::spin);
        lines_.drive(0, line_data);
        started = lines_.wait(line_clock, line_clock, lines_.now() + timing_.empty_stream, Pace::spin);
        if (!started.met)
            return Received::empty;
    }
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        WaitResult valid = lines_.wait(line_clock, 0, lines_.now() + timing_.bit_timeout, Pace::spin);
        if (!valid.met) {
            fail(BusError::lost_clock);
            return Received::failed;
        }
        // DATA from the same read that shows CLK released.
        if (!(valid.sample.lines & line_data))
            value = static_cast<uint8_t>(value | (1u << bit));
        WaitResult next = lines_.wait(line_clock, line_clock, lines_.now() + timing_.bit_timeout, Pace::spin);
        if (!next.met) {
            fail(BusError::lost_clock);
            return Received::failed;
        }
        if (gap_too_long(valid) || gap_too_long(next)) {
            fail(BusError::host_overrun);
            return Received::failed;
        }
    }
    // Acknowledged only after eight confirmed bits.
    lines_.drive(line_data, 0);
    byte = value;
    if (last) {
        lines_.hold(lines_.now() + timing_.eoi_release, Pace::relaxed);
        lines_.drive(0, line_data);
    }
    return last ? Received::last_byte : Received::byte;
}

int Engine::read(uint8_t *buffer, std::size_t length) {
    if (!listening_) {
        if (stream_over_)
            return 0;
        fail(BusError::not_addressed);
        return -1;
    }
    std::size_t done = 0;
    while (done < length) {
        uint8_t byte = 0;
        switch (receive_byte(byte)) {
        case Received::byte:
            buffer[done++] = byte;
            continue;
        case Received::last_byte:
            buffer[done++] = byte;
            [[fallthrough]];
        case Received::empty:
            eoi_ = true;
            listening_ = false;
            stream_over_ = true;
            return static_cast<int>(done);
        case Received::failed:
            let_go();
            // An error, even after good bytes: a short count is how a
            // stream ends, and a caller would take the bytes so far (a
            // status line cut after its first digit) for all of them.
            return -1;
        }
    }
    return static_cast<int>(done);
}

int Engine::reset() {
    has_pending_ = false;
    talking_ = listening_ = stream_over_ = false;
    error_ = BusError::none;
    lines_.drive(line_reset, line_atn | line_clock | line_data | line_srq);
    lines_.hold(lines_.now() + timing_.reset_pulse, Pace::relaxed);
    lines_.drive(0, line_reset);
    const Nanoseconds start = lines_.now();
    Nanoseconds quiet_since = -1;
    // The drives test themselves (DATA held) and then let go; the bus is
    // ready once CLK and DATA have stayed released for a while.
    while (lines_.now() - start < timing_.reset_limit) {
        const Sample sample = lines_.read();
        if (sample.lines & (line_clock | line_data))
            quiet_since = -1;
        else if (quiet_since < 0)
            quiet_since = sample.at;
        if (quiet_since >= 0 && sample.at - quiet_since >= timing_.reset_quiet &&
            sample.at - start >= timing_.reset_minimum)
            return 0;
        lines_.hold(lines_.now() + milliseconds(1), Pace::relaxed);
    }
    return fail(BusError::bus_stuck) ? 0 : 1;
}

unsigned Engine::poll() { return lines_.read().lines & (line_data | line_clock | line_atn | line_reset); }

void Engine::set_release(unsigned set, unsigned release) {
    lines_.drive(set & all_lines, release & all_lines);
}

unsigned Engine::wait(unsigned line, bool asserted) {
    lines_.wait(line, asserted ? line : 0, lines_.now() + timing_.line_wait_limit, Pace::relaxed);
    return poll();
}

} // namespace vestrik::iec

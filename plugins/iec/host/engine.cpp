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
    {BusError::slow_acknowledge, "the listener acknowledged the byte only after more than 20 ms: a very slow drive"},
    {BusError::listener_holdoff, "the listener never became ready"},
    {BusError::talker_holdoff, "the talker never became ready"},
    {BusError::lost_clock, "the talker stopped in the middle of a byte"},
    {BusError::host_overrun, "host timing overrun: the byte is not trusted"},
    {BusError::no_eoi_ack, "the listener did not acknowledge EOI"},
    {BusError::bus_stuck, "bus stuck: CLK or DATA stays asserted"},
    {BusError::clock_held, "CLK stays asserted although the host let it go"},
    {BusError::not_addressed, "no device was addressed"},
    {BusError::lines_failed, "the bus lines can no longer be reached"},
    {BusError::no_answer_release, "a device answered the JiffyDOS request and never let DATA go"},
    {BusError::reread_differs, "read again after a host timing overrun, the bytes differ from the first reading"},
    {BusError::verify_differs, "written again after a host timing overrun, the file does not read back as written"},
    {BusError::data_stuck, "DATA stays asserted although the host let go of every line"},
};

// TALK and LISTEN bytes: the only ones a device answers the request in.
bool addresses_a_device(uint8_t byte) {
    return (byte & 0xE0) == listen_command ? byte != unlisten_command
                                           : (byte & 0xE0) == talk_command && byte != untalk_command;
}

uint8_t low5(int value) { return static_cast<uint8_t>(value & 0x1F); }
uint8_t low4(int value) { return static_cast<uint8_t>(value & 0x0F); }

} // namespace

const char *describe(BusError error) {
    for (const auto &row : error_texts)
        if (row.error == error)
            return row.text;
    return "bus error";
}

Engine::Engine(Lines &lines, JiffyMode mode, const HostTiming &timing, const JiffyTiming &jiffy)
    : lines_(lines), timing_(timing), jiffy_timing_(jiffy), standard_(lines, timing, jiffy), jiffy_(lines, timing, jiffy),
      jiffy_mode_(mode) {
    lines_.drive(0, all_lines);
}

Engine::~Engine() { lines_.drive(0, all_lines); }

bool Engine::fail(BusError error) {
    error_ = lines_.failed() ? BusError::lines_failed : error;
    send_broken_ |= error == BusError::frame;
    after_failure_ = true;
    failed_device_ = addressed_;
    return false;
}

void Engine::let_go() {
    lines_.drive(0, line_clock | line_data);
    talking_ = listening_ = false;
}

int Engine::listen(int device, int secondary, bool jiffy) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(listen_command | low5(device)),
                                       static_cast<uint8_t>(secondary_command | low5(secondary))};
    // Commands go with the standard protocol: a JiffyDOS byte the host was
    // late for may reach the drive wrong, and a wrong command cannot be
    // taken back.
    return frame(bytes, Ending::host_talks, jiffy && (secondary & 0x0F) != 15) ? 0 : 1;
}

int Engine::talk(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(talk_command | low5(device)),
                                       static_cast<uint8_t>(secondary_command | low5(secondary))};
    return frame(bytes, Ending::host_listens) ? 0 : 1;
}

int Engine::open(int device, int secondary) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(listen_command | low5(device)),
                                       static_cast<uint8_t>(open_command | low4(secondary))};
    // A name too: a wrong one could make a file nobody asked for.
    return frame(bytes, Ending::host_talks, false) ? 0 : 1;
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

int Engine::talk_load(int device) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(talk_command | low5(device)),
                                       static_cast<uint8_t>(secondary_command | 1)};
    if (!frame(bytes, Ending::host_listens, true, secondary_command))
        return 1;
    load_ = jiffy_session_;
    if (load_)
        jiffy_.load_begin();
    return 0;
}

bool Engine::frame(std::span<const uint8_t> bytes, Ending ending, bool jiffy, uint8_t unanswered) {
    ++frames_;
    // The device the frame is for, as far as it says (UNLISTEN and UNTALK
    // keep the one before).
    if (addresses_a_device(bytes.front()))
        addressed_ = bytes.front() & 0x1F;
    // The byte held back goes first, with EOI, as the computer's DOS does.
    const bool flushed = flush_pending();
    const BusError flush_error = error_;
    error_ = BusError::none;
    talking_ = listening_ = false;
    stream_over_ = false;
    // A byte just taken over JiffyDOS counts as delivered only once the
    // drive has seen it taken; ATN sooner makes it send the byte again.
    lines_.hold(jiffy_.taken_at() + jiffy_timing_.atn_after_taken, Pace::spin);
    // Every ATN ends the JiffyDOS session; a TALK or LISTEN may start one.
    jiffy_session_ = false;
    load_ = false;
    bool answered = false;
    if (send_broken_) {
        // A listener that lost a bit of the last byte finishes it on a CLK
        // release and then drops out when it sees no ATN.
        let_go();
        lines_.hold(lines_.now() + timing_.broken_send_settle, Pace::relaxed);
        send_broken_ = false;
    }
    if (after_failure_ || data_stuck_) {
        // A listener that pulled DATA in the middle of a byte and keeps it
        // would take every frame for a hold-off of a busy drive, for
        // minutes: find it here, with nothing under ATN yet.
        after_failure_ = false;
        let_go();
        if (data_stays_asserted())
            return fail(BusError::data_stuck);
    }
    // The host is now the talker: ATN and CLK asserted, DATA let go.
    lines_.drive(line_atn | line_clock, line_data);
    standard_.not_before(0);
    bool ok = true;
    // A talker broken off in the middle of a byte finishes its bits before
    // it looks at ATN (a 1541's bit loop does not): more time before the
    // first check.
    Nanoseconds settle = talk_broken_ ? timing_.broken_talk_settle : timing_.atn_response;
    talk_broken_ = false;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const uint8_t byte = index == 1 && unanswered && !jiffy_session_ ? unanswered : bytes[index];
        // Devices that are not addressed drop out within this time, so the
        // check below tells whether the addressed one is there.
        lines_.hold(lines_.now() + settle, Pace::relaxed);
        settle = timing_.atn_response;
        if (!(lines_.read().lines & line_data)) {
            ok = fail(BusError::not_present);
            break;
        }
        // The JiffyDOS request in every command byte, as the computers that
        // speak it do; only the addressed device answers, in its TALK or
        // LISTEN. Not on lines that cannot keep its timing: their bytes
        // would be refused so often that the standard protocol is faster.
        const bool request = jiffy && jiffy_mode_ == JiffyMode::automatic && lines_.keeps_timed_windows();
        const BusError error = standard_.send(byte, false, request, &answered);
        if (error != BusError::none) {
            ok = fail(error);
            break;
        }
        if (answered && addresses_a_device(byte))
            jiffy_session_ = true;
    }
    if (!ok) {
        jiffy_session_ = load_ = false;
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
        standard_.not_before(lines_.now() + timing_.atn_release_to_data);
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
        talk_bytes_ = 0;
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
    const BusError error = jiffy_session_ ? jiffy_.send(byte, eoi) : standard_.send(byte, eoi);
    return error == BusError::none || fail(error);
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

Received Engine::receive_byte(uint8_t &byte) {
    BusError error = BusError::none;
    const Received received = load_             ? jiffy_.load_receive(byte, &error)
                              : jiffy_session_ ? jiffy_.receive(byte, &error)
                                               : standard_.receive(byte, &error);
    if (received == Received::failed)
        fail(error);
    return received;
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
        const Received received = receive_byte(byte);
        if (received == Received::failed) {
            let_go();
            talk_broken_ = true;
            // An error, even after good bytes: a short count is how a
            // stream ends, and a caller would take the bytes so far (a
            // status line cut after its first digit) for all of them.
            return -1;
        }
        // A JiffyDOS talker ends a stream with EOI on its last byte; both
        // lines let go after a byte of this TALK is a drive that stopped
        // (the LOAD variant has a clean end of its own).
        if (received == Received::empty && !load_ && jiffy_session_ && talk_bytes_ > 0) {
            fail(BusError::lost_clock);
            let_go();
            talk_broken_ = true;
            return -1;
        }
        if (received != Received::empty) {
            buffer[done++] = byte;
            ++talk_bytes_;
        }
        if (received != Received::byte) {
            eoi_ = true;
            listening_ = false;
            stream_over_ = true;
            return static_cast<int>(done);
        }
    }
    return static_cast<int>(done);
}

bool Engine::data_stays_asserted(Nanoseconds *held) {
    const Nanoseconds from = lines_.now();
    const Nanoseconds limit = data_stuck_ ? timing_.clock_stuck : timing_.data_stuck;
    const WaitResult released = lines_.wait(line_data, 0, from + limit, Pace::relaxed);
    if (held)
        *held = (released.met ? released.sample.at : lines_.now()) - from;
    data_stuck_ = !released.met;
    return data_stuck_;
}

int Engine::reset() {
    has_pending_ = false;
    after_failure_ = data_stuck_ = false;
    jiffy_session_ = load_ = false;
    talking_ = listening_ = stream_over_ = false;
    send_broken_ = false; // the listener starts over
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

unsigned Engine::poll() { return lines_.read().lines & all_lines; }

void Engine::set_release(unsigned set, unsigned release) {
    lines_.drive(set & all_lines, release & all_lines);
}

unsigned Engine::wait(unsigned line, bool asserted) {
    lines_.wait(line, asserted ? line : 0, lines_.now() + timing_.line_wait_limit, Pace::relaxed);
    return poll();
}

} // namespace vestrik::iec

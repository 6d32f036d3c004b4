#include "host/jiffydos.h"


namespace vestrik::iec {

namespace {

// The bits each pair carries, CLK's and DATA's, in the order they go.
struct Pair {
    int clock_bit;
    int data_bit;
};
constexpr Pair send_pairs[4] = {{4, 5}, {6, 7}, {3, 1}, {2, 0}};
constexpr Pair receive_pairs[4] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};

bool bit(uint8_t byte, int number) { return (byte >> number) & 1; }

} // namespace

void JiffyTransport::began(const Stamp &go) {
    if (observer_)
        observer_->jiffydos_began(go.before);
}

void JiffyTransport::ended(uint8_t value, bool last, bool taken) {
    if (observer_)
        observer_->jiffydos_ended(lines_.now(), value, last, taken);
}

uint8_t JiffyTransport::read_pairs(const JiffyWindow (&windows)[4], const Stamp &go, bool *in_time) {
    const Nanoseconds zero = centre(go);
    uint8_t value = 0;
    for (int k = 0; k < 4; ++k) {
        lines_.hold(zero + windows[k].at, Pace::spin);
        unsigned wires = 0;
        *in_time = within(read(&wires), go, windows[k].from, windows[k].to) && *in_time;
        // Released is a 1.
        if (!(wires & line_clock))
            value = static_cast<uint8_t>(value | (1u << receive_pairs[k].clock_bit));
        if (!(wires & line_data))
            value = static_cast<uint8_t>(value | (1u << receive_pairs[k].data_bit));
    }
    return value;
}

Stamp JiffyTransport::write(unsigned assert_mask, unsigned release_mask) {
    Stamp stamp;
    stamp.before = lines_.now();
    lines_.drive(assert_mask, release_mask);
    stamp.after = lines_.now();
    return stamp;
}

Stamp JiffyTransport::read(unsigned *lines) {
    Stamp stamp;
    stamp.before = lines_.now();
    *lines = lines_.read().lines;
    stamp.after = lines_.now();
    return stamp;
}

BusError JiffyTransport::send(uint8_t byte, bool eoi) {
    // The drive lets DATA go when it can take a byte; no time limit.
    const WaitResult ready = lines_.wait(line_data, 0, lines_.now() + host_.listener_holdoff, Pace::relaxed);
    if (!ready.met)
        return BusError::listener_holdoff;
    lines_.hold(ready.sample.at + timing_.send_go, Pace::spin);
    // Go: CLK let go (DATA is released already); then the pairs, asserted
    // for a 1, and the flag.
    const Stamp go = write(0, line_clock);
    began(go);
    const Nanoseconds zero = centre(go);
    bool in_time = true;
    for (int k = 0; k < 4; ++k) {
        const JiffyWindow &window = timing_.send_pairs[k];
        const unsigned asserted = (bit(byte, send_pairs[k].clock_bit) ? unsigned{line_clock} : 0u) |
                                  (bit(byte, send_pairs[k].data_bit) ? unsigned{line_data} : 0u);
        lines_.hold(zero + window.at, Pace::spin);
        in_time = within(write(asserted, (line_clock | line_data) & ~asserted), go, window.from, window.to) && in_time;
    }
    lines_.hold(zero + timing_.send_flag.at, Pace::spin);
    const Stamp flag = eoi ? write(line_data, line_clock) : write(line_clock, line_data);
    in_time = within(flag, go, timing_.send_flag.from, timing_.send_flag.to) && in_time;
    if (eoi) {
        // CLK back, DATA let go, before the drive takes a released CLK for
        // the next Go.
        lines_.hold(zero + timing_.send_eoi_end.at, Pace::spin);
        in_time = within(write(line_clock, line_data), go, timing_.send_eoi_end.from, timing_.send_eoi_end.to) &&
                  in_time;
    }
    // The drive's "got it": DATA asserted.
    const JiffyWindow &acknowledge = eoi ? timing_.send_eoi_acknowledge : timing_.send_acknowledge;
    lines_.hold(zero + acknowledge.at, Pace::spin);
    unsigned wires = 0;
    in_time = within(read(&wires), go, acknowledge.from, acknowledge.to) && in_time;
    // Late somewhere: the drive may hold a wrong byte.
    if (!in_time) {
        ended(byte, eoi, false);
        return BusError::host_overrun;
    }
    if (!(wires & line_data)) {
        ended(byte, eoi, false);
        return BusError::not_present; // nobody took the byte
    }
    ++bytes_;
    ended(byte, eoi, true);
    return BusError::none;
}

Received JiffyTransport::receive(uint8_t &byte, BusError *error) {
    // The drive lets CLK go when it has a byte; no time limit.
    const WaitResult ready = lines_.wait(line_clock, 0, lines_.now() + host_.talker_holdoff, Pace::relaxed);
    if (!ready.met) {
        *error = BusError::talker_holdoff;
        return Received::failed;
    }
    lines_.hold(ready.sample.at + timing_.receive_go, Pace::spin);
    // Go: DATA let go; then four pairs and the status, sampled once each.
    const Stamp go = write(0, line_data);
    began(go);
    const Nanoseconds zero = centre(go);
    bool in_time = true;
    const uint8_t value = read_pairs(timing_.receive_pairs, go, &in_time);
    lines_.hold(zero + timing_.receive_status.at, Pace::spin);
    unsigned status = 0;
    in_time = within(read(&status), go, timing_.receive_status.from, timing_.receive_status.to) && in_time;
    // Taken, busy: DATA asserted again.
    lines_.hold(zero + timing_.receive_taken, Pace::spin);
    taken_at_ = write(line_data, 0).after;
    if (!in_time) {
        ended(value, false, false);
        *error = BusError::host_overrun;
        return Received::failed;
    }
    const bool clock = status & line_clock, data = status & line_data;
    if (clock && !data) {
        byte = value;
        ++bytes_;
        ended(value, false, true);
        return Received::byte;
    }
    if (!clock && data) {
        // The last byte. A drive that is well lets go of DATA soon after;
        // one that reset itself or holds a line stuck does not, and then
        // the byte (and its EOI) cannot be trusted either.
        lines_.hold(lines_.now() + host_.eoi_release, Pace::relaxed);
        lines_.drive(0, line_data);
        if (!lines_.wait(line_data, 0, lines_.now() + timing_.eoi_let_go, Pace::relaxed).met) {
            ended(value, true, false);
            *error = BusError::lost_clock;
            return Received::failed;
        }
        byte = value;
        ++bytes_;
        ended(value, true, true);
        return Received::last_byte;
    }
    if (!clock && !data) {
        ended(0xFF, true, false);
        return Received::empty; // the drive has nothing (more) to send
    }
    ended(value, false, false);
    *error = BusError::lost_clock;
    return Received::failed;
}

BusError JiffyTransport::load_escape() {
    // DATA let go; the drive then lets CLK go when it is ready (a block
    // read), DATA held for "a block follows". That state lasts only some
    // 50 µs: a host that looked away longer may have missed it.
    lines_.drive(0, line_data);
    const WaitResult escape = lines_.wait(line_clock, 0, lines_.now() + host_.talker_holdoff, Pace::spin);
    if (!escape.met)
        return BusError::talker_holdoff;
    if (escape.largest_gap >= timing_.load_escape_gap)
        return BusError::host_overrun;
    if (!(escape.sample.lines & line_data)) {
        // DATA let go: the end, clean only with the drive's CLK pulse.
        const WaitResult pulse = lines_.wait(line_clock, line_clock, escape.sample.at + timing_.load_end, Pace::spin);
        if (!pulse.met || !lines_.wait(line_clock, 0, lines_.now() + timing_.load_end_pulse, Pace::spin).met)
            return BusError::lost_clock;
        phase_ = LoadPhase::ended;
        return BusError::none;
    }
    // The block's first byte: the drive lets DATA go.
    const WaitResult first = lines_.wait(line_data, 0, lines_.now() + host_.bit_timeout, Pace::spin);
    if (!first.met)
        return BusError::lost_clock;
    phase_ = LoadPhase::block;
    next_go_ = first.sample.at + timing_.load_block_go;
    return BusError::none;
}

BusError JiffyTransport::load_block() {
    block_.clear();
    next_ = 0;
    for (;;) {
        // A drive in its loop holds neither line before a Go (CLK only as a
        // block's escape flag); DATA held is a drive gone (one that reset
        // holds it through its self-test). No block is longer than a
        // sector's 254 bytes; a stream of bytes without an escape is a
        // drive gone quiet (its lines read $FF).
        lines_.hold(next_go_, Pace::spin);
        unsigned before = 0;
        read(&before);
        if ((before & line_data) || block_.size() > timing_.load_block_most || load_bytes_ >= timing_.load_most)
            return BusError::lost_clock;
        // Go: DATA asserted; the escape flag on CLK; DATA let go; the pairs.
        const Stamp go = write(line_data, 0);
        began(go);
        const Nanoseconds zero = centre(go);
        lines_.hold(zero + timing_.load_flag.at, Pace::spin);
        unsigned flag = 0;
        bool in_time = within(read(&flag), go, timing_.load_flag.from, timing_.load_flag.to);
        lines_.hold(zero + timing_.load_go_end.at, Pace::spin);
        in_time = within(write(0, line_data), go, timing_.load_go_end.from, timing_.load_go_end.to) && in_time;
        if (flag & line_clock) {
            // The block is over: no byte; DATA let go began the escape.
            ended(0xFF, true, false);
            if (!in_time)
                return BusError::host_overrun;
            return load_escape();
        }
        const uint8_t value = read_pairs(timing_.load_pairs, go, &in_time);
        // The next Go once the drive is back in its loop: sooner, it would
        // start that byte late and every pair would be read wrong.
        next_go_ = zero + timing_.load_go_to_go;
        ended(value, false, in_time);
        if (!in_time)
            return BusError::host_overrun;
        block_.push_back(value);
        ++load_bytes_;
    }
}

Received JiffyTransport::load_receive(uint8_t &byte, BusError *error) {
    if (next_ == block_.size()) {
        if (phase_ == LoadPhase::ended)
            return Received::empty;
        BusError why = phase_ == LoadPhase::escape ? load_escape() : BusError::none;
        if (why == BusError::none && phase_ == LoadPhase::block)
            why = load_block();
        if (why != BusError::none) {
            block_.clear();
            next_ = 0;
            *error = why;
            return Received::failed;
        }
        if (next_ == block_.size())
            return Received::empty; // the end right after the escape
    }
    byte = block_[next_++];
    ++bytes_;
    ++load_total_;
    return Received::byte;
}

} // namespace vestrik::iec

#include "sim/devices/dos1541/drive.h"

#include "kit/settings.h"

namespace vestrik::iec::sim {

namespace {

// Name of each fault that takes a count, and where it goes.
struct CountFault {
    std::string_view name;
    unsigned WireFaults::*field;
};
constexpr CountFault count_faults[] = {
    {"stop", &WireFaults::stop_at},
    {"reset", &WireFaults::reset_at},
    {"stuck-clk", &WireFaults::stuck_clock_at},
    {"stuck-data", &WireFaults::stuck_data_at},
};
struct TimeFault {
    std::string_view name;
    Nanoseconds WireFaults::*field;
};
constexpr TimeFault time_faults[] = {{"slow", &WireFaults::slow}, {"jitter", &WireFaults::jitter}};

} // namespace

std::optional<WireFaults> WireFaults::parse(std::string_view text, std::string *reason) {
    WireFaults faults;
    const bool parsed = kit::for_each_item(text, [&](std::string_view item) {
        if (item == "absent") {
            faults.absent = true;
            return true;
        }
        const auto [name, number] = kit::named_number(item);
        const bool numeric = number.has_value();
        const std::uint64_t value = number.value_or(0);
        for (const auto &row : count_faults)
            if (row.name == name) {
                if (!numeric || value == 0 || value > 100000000) {
                    *reason = "fault \"" + std::string(item) + "\" needs a byte number from 1, as in " +
                              std::string(name) + ":100";
                    return false;
                }
                faults.*row.field = static_cast<unsigned>(value);
                return true;
            }
        for (const auto &row : time_faults)
            if (row.name == name) {
                if (!numeric || value > 100000) {
                    *reason = "fault \"" + std::string(item) + "\" needs microseconds up to 100000, as in " +
                              std::string(name) + ":20";
                    return false;
                }
                faults.*row.field = microseconds(static_cast<std::int64_t>(value));
                return true;
            }
        if (name == "seed") {
            if (!numeric) {
                *reason = "fault \"" + std::string(item) + "\" needs a number, as in seed:7";
                return false;
            }
            faults.seed = value;
            return true;
        }
        *reason = "unknown fault \"" + std::string(name) +
                  "\" (known: absent, stop, reset, stuck-clk, stuck-data, slow, jitter, seed)";
        return false;
    });
    if (!parsed)
        return std::nullopt;
    return faults;
}

SimDrive::SimDrive(dos::DriveSettings settings, WireFaults faults, RomOptions rom, const DriveTiming &timing)
    : drive_(settings), faults_(faults), rom_(rom), timing_(timing), device_(settings.device),
      random_(faults.seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

void SimDrive::attach(Bus &bus) { bus.attach(*this); }

void SimDrive::joined(Bus &bus, DeviceId id) {
    TimedDevice::joined(bus, id);
    state_ = faults_.absent ? State::dead : State::idle;
    if (!faults_.absent)
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
}

Nanoseconds SimDrive::jitter() {
    if (faults_.jitter <= 0 || exact_)
        return 0;
    // xorshift64*: the same seed gives the same reactions every run.
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    const std::uint64_t value = random_ * 0x2545F4914F6CDD1Dull;
    return static_cast<Nanoseconds>(value % static_cast<std::uint64_t>(faults_.jitter + 1));
}

void SimDrive::apply() {
    unsigned out = stuck_;
    if (fw_clock_)
        out |= line_clock;
    if (fw_data_ || hw_pull_)
        out |= line_data;
    bus_->drive(id_, out, (line_clock | line_data) & ~out);
}

void SimDrive::release_all() {
    fw_clock_ = fw_data_ = false;
    apply();
}

void SimDrive::await(State state, Predicate pred, Nanoseconds period, bool atn_check, bool exact) {
    exact_ = exact;
    state_ = state;
    pred_ = pred;
    period_ = period;
    atn_check_ = atn_check;
    // The loop's first look comes a few cycles after it is entered.
    origin_ = bus_->now() + microseconds(3);
    cancel(firmware);
    const unsigned w = bus_->wires();
    if ((this->*pred_)(w) || atn_changed(w))
        schedule(firmware, origin_ + jitter());
}

void SimDrive::at_time(State state, Nanoseconds when) {
    state_ = state;
    pred_ = nullptr;
    schedule(firmware, when);
}

void SimDrive::after(State state, Nanoseconds delay) {
    state_ = state;
    pred_ = nullptr;
    schedule(firmware, bus_->now() + delay + jitter());
}

void SimDrive::wires_changed(Bus &bus, unsigned before, unsigned after) {
    if (state_ == State::dead)
        return;
    const unsigned changed = before ^ after;
    if (changed & line_reset) {
        if (after & line_reset) {
            // The lines go a moment after RESET, like everything the drive does.
            power_off();
            schedule(hardware, bus.now() + timing_.atn_hardware);
        } else {
            // Out of reset: the self-test holds DATA from the first cycles on.
            state_ = State::self_test;
            pred_ = nullptr;
            schedule(firmware, bus.now() + microseconds(2));
        }
        return;
    }
    if (state_ == State::off)
        return;
    // The ATN acknowledge XOR follows ATN in hardware.
    if (changed & line_atn)
        schedule(hardware, bus.now() + timing_.atn_hardware);
    // The EOI timer starts when DATA reads released after RFD, for every
    // byte: the flag, once set, stays set until the next ATN, but a talker
    // late again is answered with a pulse again.
    if (state_ == State::rx_first && !eoi_timer_running_ && data_released(after)) {
        eoi_timer_running_ = true;
        schedule(eoi_timer, bus.now() + timing_.eoi_timer + jitter());
    }
    if (pred_ && !scheduled(firmware) && ((this->*pred_)(after) || atn_changed(after))) {
        // Noticed at the loop's next look.
        const Nanoseconds now = bus.now();
        Nanoseconds tick = origin_;
        if (tick <= now)
            tick += ((now - origin_) / period_ + 1) * period_;
        schedule(firmware, tick + jitter());
    }
}

void SimDrive::power_off() {
    cancel(firmware);
    cancel(eoi_timer);
    cancel(hardware);
    cancel(jiffy_timer);
    request_ = Request::none;
    jiffy_session_ = load_ = false;
    state_ = State::off;
    pred_ = nullptr;
    fw_clock_ = fw_data_ = hw_pull_ = atna_ = false;
    stuck_ = 0;
    // A reset clears the injected failures: the bus must work again.
    faults_.stop_at = faults_.reset_at = faults_.stuck_clock_at = faults_.stuck_data_at = 0;
}

void SimDrive::wake(Bus &bus, int timer) {
    if (timer == hardware) {
        if (state_ == State::off && (bus.wires() & line_reset)) {
            apply(); // held in reset: every output let go
            return;
        }
        const bool pull = atn_asserted(bus.wires()) && !atna_ && state_ != State::off;
        if (pull != hw_pull_) {
            hw_pull_ = pull;
            apply();
        }
        return;
    }
    if (timer == jiffy_timer) {
        on_jiffy_timer();
        return;
    }
    if (timer == eoi_timer) {
        eoi_timer_running_ = false;
        if (state_ == State::rx_first && clock_released(bus.wires())) {
            eoi_ = true;
            fw_data_ = true;
            apply();
            after(State::rx_eoi_pulse, timing_.eoi_pulse);
        }
        return;
    }
    on_firmware();
}

bool SimDrive::mid_byte_faults() {
    if (fault_strikes(faults_.stop_at)) {
        faults_.stop_at = 0;
        state_ = State::off; // frozen with the lines as they are, until RESET
        pred_ = nullptr;
        cancel(eoi_timer);
        return true;
    }
    if (fault_strikes(faults_.reset_at)) {
        faults_.reset_at = 0;
        cancel(eoi_timer);
        hw_pull_ = atna_ = false;
        fw_clock_ = fw_data_ = false;
        state_ = State::self_test;
        pred_ = nullptr;
        on_firmware();
        return true;
    }
    if (fault_strikes(faults_.stuck_clock_at)) {
        faults_.stuck_clock_at = 0;
        stuck_ |= line_clock;
        apply();
    }
    if (fault_strikes(faults_.stuck_data_at)) {
        faults_.stuck_data_at = 0;
        stuck_ |= line_data;
        apply();
    }
    return false;
}

void SimDrive::atn_begin() {
    cancel(eoi_timer);
    eoi_timer_running_ = false;
    // Every ATN ends a JiffyDOS session.
    cancel(jiffy_timer);
    request_ = Request::none;
    jiffy_session_ = load_ = false;
    after(State::atn_service, timing_.atn_service);
}

void SimDrive::rx_begin(bool under_atn) {
    under_atn_ = under_atn;
    if (under_atn)
        await(State::rx_ready, &SimDrive::clock_released_or_atn_released, timing_.turnaround_poll, false);
    else
        await(State::rx_ready, &SimDrive::clock_released, timing_.ready_poll, true);
}

void SimDrive::on_firmware() {
    Bus &bus = *bus_;
    const unsigned w = bus.wires();
    if (pred_) {
        // A poll loop's look at the lines. ATN coming (or, inside a command
        // byte, going) breaks the byte off.
        if (atn_changed(w)) {
            if (under_atn_)
                atn_end();
            else
                atn_begin();
            return;
        }
        if (!(this->*pred_)(w))
            return; // gone again before the loop looked: keep polling
        pred_ = nullptr;
    }
    switch (state_) {
    case State::off:
    case State::dead:
        return;
    case State::self_test:
        if (!fw_data_) {
            fw_clock_ = false;
            fw_data_ = true;
            apply();
            after(State::self_test, timing_.self_test);
            return;
        }
        drive_.reset();
        bytes_ = 0;
        fast_ = false;
        held_.valid = false;
        fw_data_ = false;
        apply();
        // The ATN interrupt is armed only now: an ATN already asserted gave
        // its edge too early and is not served.
        if (atn_asserted(w))
            await(State::hold_to_atn_release, &SimDrive::atn_released, timing_.atn_release_poll, false);
        else
            await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
        return;
    case State::idle:
        atn_begin();
        return;
    case State::atn_service:
        // The firmware takes DATA over from the hardware and lets CLK go.
        atna_ = true;
        hw_pull_ = false;
        fw_data_ = true;
        fw_clock_ = false;
        role_ = Role::none;
        dropped_ = false;
        eoi_ = false;
        apply();
        rx_begin(true);
        return;
    case State::rx_ready:
        if (under_atn_ && atn_released(w)) {
            atn_end();
            return;
        }
        after(State::rx_rfd, timing_.ready_delay + (under_atn_ ? 0 : faults_.slow));
        return;
    case State::rx_rfd:
        if (!under_atn_)
            ++bytes_;
        bit_ = 0;
        byte_ = 0;
        fw_data_ = false;
        apply();
        eoi_timer_running_ = false;
        if (data_released(bus.wires())) {
            eoi_timer_running_ = true;
            schedule(eoi_timer, bus.now() + timing_.eoi_timer + jitter());
        }
        await(State::rx_first, &SimDrive::clock_asserted, timing_.bit_assert_poll, true);
        return;
    case State::rx_eoi_pulse:
        fw_data_ = false;
        apply();
        await(State::rx_first, &SimDrive::clock_asserted, timing_.bit_assert_poll, true);
        return;
    case State::rx_first:
    case State::rx_bit_assert:
        cancel(eoi_timer);
        eoi_timer_running_ = false;
        if (bit_ == 8) {
            after(State::rx_ack, timing_.frame_ack + (under_atn_ ? 0 : faults_.slow));
            return;
        }
        if (!under_atn_ && mid_byte_faults())
            return;
        // CLK held long before bit 7 of its own TALK or LISTEN: the
        // JiffyDOS request, timed from here while the loop waits for bit 7.
        if (under_atn_ && bit_ == 7 && jiffy_candidate()) {
            request_ = Request::timing;
            schedule(jiffy_timer, bus.now() + timing_.jiffy_threshold);
        }
        await(State::rx_bit_release, &SimDrive::clock_released, timing_.bit_release_poll, false);
        return;
    case State::rx_bit_release:
        if (request_ == Request::timing) {
            cancel(jiffy_timer); // bit 7 came at its usual pace
            request_ = Request::none;
        }
        // DATA from the same read as CLK.
        if (data_released(w))
            byte_ |= static_cast<uint8_t>(1u << bit_);
        ++bit_;
        await(State::rx_bit_assert, &SimDrive::clock_asserted, timing_.bit_assert_poll, true);
        return;
    case State::rx_ack:
        fw_data_ = true;
        apply();
        byte_received();
        return;
    case State::drop_out:
        release_all();
        await(State::hold_to_atn_release, &SimDrive::atn_released, timing_.atn_release_poll, false);
        return;
    case State::hold_to_atn_release:
        atna_ = false;
        release_all();
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
        return;
    case State::turnaround:
        // "I am the talker": DATA let go (the host holds it), CLK taken.
        fw_data_ = false;
        fw_clock_ = true;
        apply();
        if (next_byte())
            after(State::turnaround_hold, timing_.turnaround_hold);
        else
            after(State::turnaround_empty, timing_.turnaround_empty);
        return;
    case State::turnaround_empty:
        release_all();
        role_ = Role::none;
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
        return;
    case State::turnaround_hold:
        // The LOAD variant's host lets DATA go when it is ready for the
        // first block: no sign of a host gone away.
        if (load_) {
            load_start();
            return;
        }
        if (!data_asserted(w)) {
            abort_talk();
            return;
        }
        if (jiffy_session_)
            jiffy_tx_ready();
        else
            tx_ready();
        return;
    case State::tx_ready_pulse_low:
        await(State::tx_ready_pulse_high, &SimDrive::data_released, timing_.rfd_poll, true);
        return;
    case State::tx_ready_pulse_high:
        fw_clock_ = true;
        apply();
        tx_start_bits(true);
        return;
    case State::tx_rfd:
        ++bytes_;
        if (held_.eoi) {
            await(State::tx_eoi_low, &SimDrive::data_asserted, timing_.rfd_poll, false);
            return;
        }
        after(State::tx_rfd_response, timing_.rfd_response);
        return;
    case State::tx_rfd_response:
        fw_clock_ = true;
        apply();
        tx_start_bits(true);
        return;
    case State::tx_eoi_low:
        // CLK asserted at the start of the listener's pulse, bit 0 after it.
        fw_clock_ = true;
        apply();
        await(State::tx_eoi_high, &SimDrive::data_released, timing_.rfd_poll, false);
        return;
    case State::tx_eoi_high:
        tx_start_bits(true);
        return;
    case State::tx_bit_data_release:
        fw_data_ = false;
        apply();
        state_ = State::tx_bit_setup;
        schedule(firmware, bit_start_ + timing_.bit_low - timing_.bit_setup + jitter());
        return;
    case State::tx_bit_setup:
        if (mid_byte_faults())
            return;
        // A listener (or ATN, through the hardware) holding DATA ends the
        // byte: the drive lets go of everything.
        if (data_asserted(bus.wires())) {
            abort_talk();
            return;
        }
        fw_data_ = !((held_.byte >> bit_) & 1);
        apply();
        after(State::tx_bit_valid, timing_.bit_setup);
        return;
    case State::tx_bit_valid:
        fw_clock_ = false;
        apply();
        after(State::tx_bit_end, fast_ ? timing_.bit_valid_fast : timing_.bit_valid);
        return;
    case State::tx_bit_end:
        fw_clock_ = true;
        apply();
        bit_start_ = bus.now();
        ++bit_;
        after(bit_ == 8 ? State::tx_last_release : State::tx_bit_data_release, timing_.data_release);
        return;
    case State::tx_last_release:
        fw_data_ = false;
        apply();
        // No timeout: only ATN (whose hardware pull looks the same) ends it.
        await(State::tx_handshake, &SimDrive::data_asserted, timing_.handshake_poll, false);
        return;
    case State::tx_handshake:
        held_.valid = false;
        if (atn_asserted(w)) {
            atn_begin();
            return;
        }
        after(held_.eoi ? State::tx_eoi_done : State::tx_gap,
              held_.eoi ? timing_.eoi_release : timing_.between_bytes);
        return;
    case State::tx_eoi_done:
        release_all();
        role_ = Role::none;
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
        return;
    case State::tx_gap:
        if (atn_asserted(w)) {
            atn_begin();
            return;
        }
        if (!next_byte()) {
            // Nothing more although the last byte had no EOI: both lines
            // let go (over JiffyDOS the host reads that as "nothing").
            abort_talk();
            return;
        }
        if (jiffy_session_)
            jiffy_tx_ready();
        else
            tx_ready();
        return;
    case State::jiffy_rx_ready:
        jiffy_rx_ready();
        return;
    case State::jiffy_rx_go:
        // The host's Go (CLK let go): the pairs follow on its timing alone.
        ++bytes_;
        go_at_ = bus.now();
        byte_ = 0;
        step_ = 0;
        at_time(State::jiffy_rx_sample, go_at_ + timing_.jiffy_receive_samples[0]);
        return;
    case State::jiffy_rx_sample: {
        // Asserted is a 1: CLK bit 4, DATA bit 5; then 6/7, 3/1, 2/0.
        static constexpr int clock_bits[4] = {4, 6, 3, 2}, data_bits[4] = {5, 7, 1, 0};
        if (step_ < 4) {
            if (clock_asserted(w))
                byte_ |= static_cast<uint8_t>(1u << clock_bits[step_]);
            if (data_asserted(w))
                byte_ |= static_cast<uint8_t>(1u << data_bits[step_]);
            if (step_ == 1) {
                bit_ = 3; // where the wire faults strike, as in a standard byte
                if (mid_byte_faults())
                    return;
            }
            ++step_;
            at_time(State::jiffy_rx_sample, go_at_ + timing_.jiffy_receive_samples[step_]);
            return;
        }
        // The flag: CLK released and DATA asserted is EOI.
        eoi_ = clock_released(w) && data_asserted(w);
        at_time(State::jiffy_rx_acknowledge, go_at_ + timing_.jiffy_receive_acknowledge);
        return;
    }
    case State::jiffy_rx_acknowledge:
        fw_data_ = true; // got it, busy
        apply();
        if (secondary_ == 15)
            watch_commands(byte_);
        drive_.raw_write(&byte_, 1);
        after(State::jiffy_rx_ready, timing_.jiffy_receive_ready + faults_.slow);
        return;
    case State::jiffy_tx_go:
        // The host's Go (DATA let go): the pairs go on the ROM's timing.
        ++bytes_;
        go_at_ = bus.now();
        step_ = 0;
        at_time(State::jiffy_tx_step, go_at_ + timing_.jiffy_send_times[0]);
        return;
    case State::jiffy_tx_step:
        if (step_ < 4) {
            // Released is a 1: CLK bit 0, DATA bit 1; then 2/3, 4/5, 6/7.
            fw_clock_ = !((held_.byte >> (2 * step_)) & 1);
            fw_data_ = !((held_.byte >> (2 * step_ + 1)) & 1);
            apply();
            if (step_ == 1) {
                bit_ = 3;
                if (mid_byte_faults())
                    return;
            }
        } else if (held_.eoi) {
            // The status: CLK released, DATA asserted is EOI.
            fw_clock_ = false;
            fw_data_ = true;
            apply();
            held_.valid = false;
            after(State::tx_eoi_done, timing_.jiffy_send_eoi_hold);
            return;
        } else {
            // More to come: CLK asserted, DATA released; then the host's
            // "taken" (DATA asserted).
            fw_clock_ = true;
            fw_data_ = false;
            apply();
            await(State::jiffy_tx_taken, &SimDrive::data_asserted, timing_.jiffy_poll, true, true);
            return;
        }
        ++step_;
        at_time(State::jiffy_tx_step, go_at_ + timing_.jiffy_send_times[step_]);
        return;
    case State::jiffy_tx_taken:
        held_.valid = false;
        after(State::tx_gap, timing_.jiffy_send_gap);
        return;
    default:
        load_step(state_);
        return;
    }
}

bool SimDrive::jiffy_candidate() const {
    if (!rom_.jiffydos)
        return false;
    // Bits 0-6 of $20+n or $40+n: its own number, one of the two kinds.
    const int kind = byte_ & 0x60;
    return (kind == 0x20 || kind == 0x40) && (byte_ & 0x1F) == device_;
}

void SimDrive::on_jiffy_timer() {
    if (request_ == Request::timing) {
        // Still no bit 7: answer with DATA held a while.
        if (state_ != State::rx_bit_release || !clock_asserted(bus_->wires())) {
            request_ = Request::none;
            return;
        }
        request_ = Request::answering;
        fw_data_ = true;
        apply();
        schedule(jiffy_timer, bus_->now() + timing_.jiffy_answer);
        return;
    }
    if (request_ == Request::answering) {
        request_ = Request::none;
        fw_data_ = false;
        apply();
        jiffy_session_ = true;
    }
}

void SimDrive::jiffy_rx_ready() {
    // Ready for a byte: DATA let go; the Go is CLK let go.
    fw_data_ = false;
    apply();
    await(State::jiffy_rx_go, &SimDrive::clock_released, timing_.jiffy_poll, true, true);
}

void SimDrive::jiffy_tx_ready() {
    // A byte ready: CLK let go; the Go is DATA let go.
    fw_clock_ = false;
    apply();
    await(State::jiffy_tx_go, &SimDrive::data_released, timing_.jiffy_poll, true, true);
}

void SimDrive::byte_received() {
    if (under_atn_) {
        command(byte_);
        return;
    }
    if (secondary_ == 15)
        watch_commands(byte_);
    drive_.raw_write(&byte_, 1);
    rx_begin(false);
}

void SimDrive::watch_commands(uint8_t byte) {
    command_.push_back(static_cast<char>(byte));
    if (command_.size() > 3)
        command_.erase(0, command_.size() - 3);
    // The talker's valid phase follows UI- (VIC-20 speed) and UI+.
    if (command_ == "UI-")
        fast_ = true;
    else if (command_ == "UI+")
        fast_ = false;
}

void SimDrive::command(uint8_t byte) {
    const int low = byte & 0x1F;
    const int channel = byte & 0x0F;
    switch (byte & 0xE0) {
    case 0x20:
        if (byte == 0x3F) {
            drive_.unlisten();
            if (role_ == Role::listener)
                role_ = Role::none;
        } else if (drive_.listen(low, 0) == 0) {
            role_ = Role::listener;
            addressed_ = low;
            secondary_ = 0;
            held_.valid = false;
        } else {
            dropped_ = true;
        }
        break;
    case 0x40:
        if (byte == 0x5F) {
            drive_.untalk();
            if (role_ == Role::talker)
                role_ = Role::none;
        } else if (drive_.talk(low, 0) == 0) {
            role_ = Role::talker;
            addressed_ = low;
            secondary_ = 0;
        } else {
            dropped_ = true;
        }
        break;
    case 0x60:
        secondary_ = channel;
        if (role_ == Role::listener) {
            drive_.listen(addressed_, channel);
            command_.clear();
        } else if (role_ == Role::talker) {
            // $61 in a TALK that asked for JiffyDOS: the LOAD variant of
            // channel 0 (a host that did not ask means channel 1).
            if (byte == 0x61 && jiffy_session_) {
                load_ = true;
                secondary_ = 0;
            }
            drive_.talk(addressed_, secondary_);
        }
        break;
    case 0xE0:
        if (role_ == Role::listener) {
            if ((byte & 0xF0) == 0xF0) {
                secondary_ = channel;
                drive_.open(addressed_, channel);
                command_.clear();
            } else {
                drive_.close(addressed_, channel);
            }
            if (held_.secondary == channel || channel == 15)
                held_.valid = false;
        }
        break;
    default:
        break; // global commands and unknown bytes: not for a 1541
    }
    if (dropped_) {
        after(State::drop_out, timing_.drop_out);
        return;
    }
    rx_begin(true);
}

void SimDrive::atn_end() {
    under_atn_ = false;
    atna_ = false;
    hw_pull_ = false;
    switch (role_) {
    case Role::listener:
        // A channel that takes no data (not open, or open for reading): the
        // drive lets go of the lines, so the host finds nobody listening.
        if (!drive_.takes_data()) {
            release_all();
            role_ = Role::none;
            await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
            return;
        }
        fw_data_ = true;
        fw_clock_ = false;
        apply();
        if (jiffy_session_) {
            after(State::jiffy_rx_ready, timing_.ready_delay + faults_.slow);
            return;
        }
        rx_begin(false);
        return;
    case Role::talker:
        after(State::turnaround, timing_.turnaround_delay);
        return;
    case Role::none:
        release_all();
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
        return;
    }
}

bool SimDrive::next_byte() {
    if (held_.valid && held_.secondary == secondary_)
        return true;
    uint8_t byte = 0;
    if (drive_.raw_read(&byte, 1) != 1) {
        held_.valid = false;
        return false;
    }
    held_ = {true, byte, drive_.eoi(), secondary_};
    return true;
}

void SimDrive::tx_ready() {
    fw_clock_ = false;
    apply();
    // A listener that is ready before the talker first gives a DATA pulse.
    if (data_released(bus_->wires()))
        await(State::tx_ready_pulse_low, &SimDrive::data_asserted, timing_.rfd_poll, true);
    else
        await(State::tx_rfd, &SimDrive::data_released, timing_.rfd_poll, true);
}

void SimDrive::tx_start_bits(bool) {
    bit_ = 0;
    bit_start_ = bus_->now();
    state_ = State::tx_bit_setup;
    pred_ = nullptr;
    schedule(firmware, bit_start_ + timing_.first_bit_low - timing_.bit_setup + jitter());
}

void SimDrive::abort_talk() {
    release_all();
    role_ = Role::none;
    if (atn_asserted(bus_->wires()))
        atn_begin();
    else
        await(State::idle, &SimDrive::atn_asserted, timing_.idle_poll, false);
}

} // namespace vestrik::iec::sim

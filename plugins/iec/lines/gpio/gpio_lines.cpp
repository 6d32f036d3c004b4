/*
 * Drives and samples the bus wires through a GPIO port while measuring how long the host looked
 * away. open() takes the port and builds the object around it; from then on sample(), drive(),
 * wait() and hold() all stamp last_access_, so a spin wait can report the longest stretch without
 * an access, and a late spin hold reaches it through overrun_. A port failure sets failed_, which
 * ends a wait as not met. Wire changes go to the optional trace, checked against traced_ so that
 * an unchanged state is not repeated.
 */
#include "lines/gpio/gpio_lines.h"

#include <algorithm>

#include "lines/gpio/host.h"
#include "lines/exit_guard.h"

#include <cstdio>

namespace vestrik::iec::gpio {

GpioLines::GpioLines(std::unique_ptr<Port> port, const Settings &settings, WireObserver *trace, Polling polling)
    : port_(std::move(port)), realtime_(std::make_unique<Realtime>(settings, host())), host_(host()), polling_(polling),
      trace_(trace) {
    last_access_ = host_.now();
    if (trace_)
        exit_guard_add(&GpioLines::observe_at_exit, this, exit_observe);
    description_ = "GPIO lines of " + port_->chip_name() + ":";
    for (std::size_t index = 0; index < wire_count; ++index) {
        const auto wire = static_cast<Wire>(index);
        const WireSettings &line = settings.wire(wire);
        if (!line.present)
            continue;
        wired_ |= wire_mask(wire);
        // Appended piece by piece: GCC 12 misreads "text" + std::to_string()
        // in optimised builds as an overlapping copy.
        description_.append(" ").append(wire_label(wire)).append(" ").append(std::to_string(line.out));
        if (line.in)
            description_.append("/").append(std::to_string(*line.in));
        if (line.invert_out || line.invert_in)
            description_ += std::string(" (inverted") + (line.invert_out && line.invert_in ? "" : line.invert_out ? " out" : " in") +
                            ")";
    }
    if (settings.realtime)
        description_ += realtime_->warnings().empty() ? "; realtime" : "; realtime in part";
    // Only a definite 1 for a chosen CPU counts: a negative CPU, a host without the query or
    // another answer leaves isolated_ false, and keeps_timed_windows() then says no.
    isolated_ = realtime_->cpu() >= 0 && host_.cpu_isolated && host_.cpu_isolated(realtime_->cpu()) == 1;
}

bool GpioLines::keeps_timed_windows() const { return realtime_->complete() && isolated_; }

std::string GpioLines::describe() const { return description_; }

// Registered under exit_observe, it runs after the exit_release pieces, so the read catches the
// wires as those left them. A failed read reports nothing.
void GpioLines::observe_at_exit(void *context) noexcept {
    auto *self = static_cast<GpioLines *>(context);
    unsigned wires = 0;
    if (self->trace_ && self->port_ && self->port_->read(&wires))
        self->trace_->wires_at_exit(self->host_.now(), wires);
}

GpioLines::~GpioLines() {
    // The exit piece has this object as its context, so it must be off the list before the members
    // are torn down.
    exit_guard_remove(&GpioLines::observe_at_exit, this);
    // The port releases every wire and gives the lines back; the host's
    // tuning is undone after that.
    port_.reset();
    realtime_.reset();
}

std::unique_ptr<GpioLines> GpioLines::open(const Settings &settings, std::string *reason, WireObserver *trace,
                                           Polling polling) {
    auto port = Port::open(settings, reason);
    if (!port)
        return nullptr;
    // From here a nullptr return destroys the object, and its destructor takes back the exit piece
    // and gives up the port.
    std::unique_ptr<GpioLines> lines(new GpioLines(std::move(port), settings, trace, polling));
    if (!open_for_line_test && !lines->check_idle(reason))
        return nullptr;
    return lines;
}

// An idle bus reads idle: a wire that reads asserted with every host output
// released is either read with the wrong polarity or held by a device.
bool GpioLines::check_idle(std::string *reason) {
    Sample now = sample();
    if (failed_) {
        *reason = "cannot read the lines of " + port_->chip_name() + " after requesting them";
        return false;
    }
    // Only the host drives ATN and RESET: asserted at once is the wiring.
    for (Wire wire : {Wire::atn, Wire::reset}) {
        if (now.lines & wire_mask(wire)) {
            const std::string key(wire_key(wire));
            *reason = key + " reads asserted although the host releases it and only the host drives it: check " + key +
                      "_in, " + key + "_invert_in and " + key + "_invert_out against the interface";
            return false;
        }
    }
    // Devices may pull CLK and DATA too, so these get until idle_check to let go; the wait is met
    // by one sample that shows both released.
    const unsigned shared = line_clock | line_data;
    if (now.lines & shared) {
        const WaitResult idle = wait(shared, 0, now.at + polling_.idle_check, Pace::relaxed);
        if (!idle.met) {
            std::string held;
            std::string keys;
            for (Wire wire : {Wire::clk, Wire::data})
                if (idle.sample.lines & wire_mask(wire)) {
                    const std::string key(wire_key(wire));
                    // A space gets into held only when both wires are stuck, which is how the
                    // message below picks "read" over "reads".
                    held += (held.empty() ? "" : " and ") + key;
                    keys += key + "_invert_in, ";
                }
            *reason = held + (held.find(' ') == std::string::npos ? " reads" : " read") + " asserted for " +
                      std::to_string(polling_.idle_check / milliseconds(1)) +
                      " ms with every host output released: either the input polarity is wrong (" + keys +
                      "invert_in) or a device holds the line (a drive switched off can: power it on or unplug it)";
            return false;
        }
    }
    return true;
}

Nanoseconds GpioLines::now() { return host_.now(); }

Sample GpioLines::sample() {
    unsigned wires = 0;
    if (!port_->read(&wires))
        failed_ = true;
    const Sample taken{wires, host_.now()};
    last_access_ = taken.at;
    if (trace_ && wires != traced_) {
        traced_ = wires;
        trace_->wires_changed(taken.at, wires);
    }
    return taken;
}

void GpioLines::drive(unsigned assert_mask, unsigned release_mask) {
    // Release wins for a wire in both masks, and wires in neither keep their written state:
    // written 0b001, assert 0b110, release 0b100 gives 0b011.
    const unsigned next = ((port_->written() | assert_mask) & ~release_mask) & all_lines;
    if (!port_->write(next))
        failed_ = true;
    last_access_ = host_.now();
    // The trace shows the host's own change at once; whether another party
    // still holds a wire the host let go shows at the next read.
    if (trace_ && traced_ != ~0u) {
        const unsigned wires = (traced_ | assert_mask) & ~release_mask & all_lines;
        if (wires != traced_) {
            traced_ = wires;
            trace_->wires_changed(last_access_, wires);
        }
    }
}

Sample GpioLines::read() { return sample(); }

WaitResult GpioLines::wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) {
    WaitResult result;
    const bool spin = pace == Pace::spin;
    if (spin) {
        realtime_->enter_window();
        // Lateness left by earlier spin holds counts as this wait's first gap and is then cleared,
        // so it is reported once. A relaxed wait leaves it for the next spin wait.
        result.largest_gap = overrun_;
        overrun_ = 0;
    } else {
        realtime_->leave_window();
    }
    const Nanoseconds sleep_from = host_.now() + polling_.relaxed_spin;
    for (;;) {
        // Taken before sample() overwrites last_access_; on the first pass the gap therefore
        // reaches back to the access before this wait.
        const Nanoseconds previous = last_access_;
        result.sample = sample();
        if (spin)
            result.largest_gap = std::max(result.largest_gap, result.sample.at - previous);
        // Bits of want outside mask are ignored. A failed read also stops here, with met false,
        // instead of polling on to the deadline.
        if (failed_ || (result.sample.lines & mask) == (want & mask)) {
            result.met = !failed_;
            break;
        }
        // Tested only after a sample, so even a deadline already past gets one look at the wires,
        // and a match in that look still counts.
        if (result.sample.at >= deadline)
            break;
        if (!spin && result.sample.at >= sleep_from)
            host_.pause_until(std::min(deadline, result.sample.at + polling_.relaxed_period), 0);
    }
    return result;
}

void GpioLines::hold(Nanoseconds until, Pace pace) {
    const bool spin = pace == Pace::spin;
    if (spin)
        realtime_->enter_window();
    else
        realtime_->leave_window();
    if (until > host_.now())
        host_.pause_until(until, spin ? 1 : 0);
    // Lateness runs from until, or from the last access if that came later: until 150, last access
    // 100 and end 180 give 30; with the last access at 160 and end 165 it is 5. The largest value
    // since the last spin wait is kept.
    const Nanoseconds end = host_.now();
    // A spin hold that ends late was preempted: the wire stayed as it was
    // for longer than the protocol step meant.
    if (spin)
        overrun_ = std::max(overrun_, end - std::max(until, last_access_));
    // Without this stamp the next spin wait would count the intended hold itself as a gap.
    last_access_ = end;
}

} // namespace vestrik::iec::gpio

namespace vestrik::iec::gpio {

std::unique_ptr<Lines> open_lines(const std::function<std::optional<std::string>(const char *key)> &keys,
                                  WireObserver *trace, std::string *reason, const char *image) {
    if (image) {
        *reason = std::string("the adapter text \"") + image +
                  "\" names a disk image, which only lines=sim uses; lines=gpio works on the disk in the real "
                  "drive: leave the image out (-a iec)";
        return nullptr;
    }
    // The key arrives as a string_view, which need not end in a null, so a temporary string
    // supplies the C string for the length of the lookup.
    const auto settings = parse_settings([&](std::string_view key) { return keys(std::string(key).c_str()); }, reason);
    if (!settings)
        return nullptr;
    auto lines = GpioLines::open(*settings, reason, trace);
    if (lines)
        for (const std::string &warning : lines->warnings())
            std::fprintf(stderr, "vestrik iec: %s\n", warning.c_str());
    return lines;
}

} // namespace vestrik::iec::gpio

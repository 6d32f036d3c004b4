/*
 * Maps wires asserted or released onto GPIO values and libgpiod requests. Port::open() sorts the
 * configured wires into up to three requests: open-drain lines that both drive and read, push-pull
 * outputs, and plain inputs. write() spreads one wire mask over the output requests, and read()
 * collects a mask from the requests that carry readable wires, adding the write-only wires from
 * the last written mask. Closing and the exit guard share release_all_now(), which puts the
 * outputs at their released levels while the lines are still requested.
 */
#include "lines/gpio/port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <gpiod.h>

#include "lines/exit_guard.h"

namespace vestrik::iec::gpio {

namespace {

bool only_digits(const std::string &text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text's form picks the lookup: "/dev/gpiochip0" is opened as a path, "0" by number and
// "gpiochip0" by name. front() needs a non-empty string, which parse_settings() ensures by
// refusing an empty chip.
gpiod_chip *open_chip(const std::string &chip) {
    if (chip.front() == '/')
        return gpiod_chip_open(chip.c_str());
    if (only_digits(chip))
        return gpiod_chip_open_by_number(static_cast<unsigned>(std::stoul(chip)));
    return gpiod_chip_open_by_name(chip.c_str());
}

std::string chip_failure(const std::string &chip, int error) {
    const std::string head = "chip=" + chip + ": ";
    switch (error) {
    case ENOENT:
    case ENODEV:
        return head + "no such GPIO chip (gpiodetect lists the chips; a name is gpiochipN, a path /dev/gpiochipN)";
    case EACCES:
    case EPERM:
        return head + "permission denied (the user needs read and write access to the chip's device file: "
                      "add it to the group that owns /dev/gpiochip*, often gpio)";
    case ENOTTY:
    case EINVAL:
        return head + "not a GPIO chip device";
    default:
        return head + "cannot open the GPIO chip: " + std::strerror(error);
    }
}

} // namespace

// One libgpiod request: lines of one direction and one set of flags (the
// v1 interface gives a request a single configuration).
struct Port::Request {
    bool output = false;
    int flags = 0;
    gpiod_line_bulk bulk = GPIOD_LINE_BULK_INITIALIZER;
    struct Member {
        unsigned mask;   // the wire's bit
        bool invert;     // GPIO high means asserted
        std::string key; // the setting that named the line, for messages
        unsigned offset;
    };
    // Entry i here, line i of bulk, and values[i] and released[i] all belong to the same GPIO
    // line, so members and bulk must grow together and in the same order.
    std::vector<Member> members;
    std::array<int, GPIOD_LINE_BULK_MAX_LINES> values{};   // last written (outputs)
    std::array<int, GPIOD_LINE_BULK_MAX_LINES> released{}; // every wire let go
    bool requested = false;
    unsigned reads = 0; // wire bits this request reads

    // The GPIO value that asserts (or releases) the member's wire.
    int level(const Member &member, bool asserted) const { return asserted == member.invert ? 1 : 0; }
};

std::unique_ptr<Port> Port::open(const Settings &settings, std::string *reason) {
    std::unique_ptr<Port> port(new Port);
    port->chip_name_ = settings.chip;
    // Cleared so that a value left by an earlier call is not reported as the cause; if the open
    // fails without setting errno, the message falls back to ENOENT.
    errno = 0;
    port->chip_ = open_chip(settings.chip);
    if (!port->chip_) {
        *reason = chip_failure(settings.chip, errno ? errno : ENOENT);
        return nullptr;
    }
    // Messages use the chip's own name from here on, whichever way the setting named it.
    if (const char *name = gpiod_chip_name(port->chip_))
        port->chip_name_ = name;
    const unsigned line_count = gpiod_chip_num_lines(port->chip_);

    // Lines that share one GPIO for both directions must be open-drain so
    // that reading them shows the wire; driven lines with separate inputs
    // are push-pull, as the driver chips and transistors they feed need.
    Request shared;
    shared.output = true;
    shared.flags = GPIOD_LINE_REQUEST_FLAG_OPEN_DRAIN;
    Request driven;
    driven.output = true;
    Request inputs;

    // Checks one line and appends it to a request, or fills in the reason and returns false.
    // Nothing is requested from the kernel yet; that happens once per group, after all the wires
    // are sorted.
    auto add = [&](Request &request, unsigned offset, const std::string &key, unsigned mask, bool invert) {
        // Offsets count from 0: on a chip with 54 lines, 53 passes and 54 is refused with "0 to
        // 53".
        if (offset >= line_count) {
            *reason = key + "=" + std::to_string(offset) + ": " + port->chip_name_ + " has " + std::to_string(line_count) +
                      " lines, 0 to " + std::to_string(line_count ? line_count - 1 : 0);
            return false;
        }
        gpiod_line *line = gpiod_chip_get_line(port->chip_, offset);
        if (!line) {
            *reason = key + "=" + std::to_string(offset) + ": cannot look at line " + std::to_string(offset) + " of " +
                      port->chip_name_ + ": " + std::strerror(errno);
            return false;
        }
        // Checked before requesting so that the message can name the one busy line and its user; a
        // failed group request below can only list all of its keys.
        if (gpiod_line_is_used(line)) {
            const char *user = gpiod_line_consumer(line);
            *reason = key + "=" + std::to_string(offset) + ": line " + std::to_string(offset) + " of " + port->chip_name_ +
                      " is busy, in use by " + (user && *user ? "\"" + std::string(user) + "\"" : "the kernel or another program") +
                      "; free it or wire the bus to another line";
            return false;
        }
        gpiod_line_bulk_add(&request.bulk, line);
        request.members.push_back({mask, invert, key, offset});
        return true;
    };

    for (std::size_t index = 0; index < wire_count; ++index) {
        const auto wire = static_cast<Wire>(index);
        const WireSettings &line = settings.wire(wire);
        if (!line.present)
            continue;
        const std::string key(wire_key(wire));
        const unsigned mask = wire_mask(wire);
        if (!line.in) {
            if (line.invert_out) {
                // Write-only: the host alone drives this wire (ATN, RESET).
                if (!add(driven, line.out, key, mask, true))
                    return nullptr;
                port->write_only_ |= mask;
            } else if (!add(shared, line.out, key, mask, false)) {
                return nullptr;
            } else {
                shared.reads |= mask;
            }
            continue;
        }
        if (!add(driven, line.out, key, mask, line.invert_out) ||
            !add(inputs, *line.in, key + "_in", mask, line.invert_in))
            return nullptr;
        inputs.reads |= mask;
    }

    for (Request *request : {&shared, &driven, &inputs}) {
        if (request->members.empty())
            continue;
        // The request call takes these as initial output levels, so no wire is asserted when its
        // line becomes an output. A non-inverted line gets 1 and an inverted one 0. Setting values
        // too lets the first write() compare against what the lines really hold.
        for (std::size_t i = 0; i < request->members.size(); ++i)
            request->released[i] = request->values[i] = request->level(request->members[i], false);
        const gpiod_line_request_config config{
            settings.consumer.c_str(),
            request->output ? GPIOD_LINE_REQUEST_DIRECTION_OUTPUT : GPIOD_LINE_REQUEST_DIRECTION_INPUT,
            request->flags};
        errno = 0;
        if (gpiod_line_request_bulk(&request->bulk, &config, request->output ? request->released.data() : nullptr) != 0) {
            // Saved before the strings are built, since allocations may change errno.
            const int error = errno;
            std::string keys;
            for (const auto &member : request->members)
                keys += (keys.empty() ? "" : ", ") + member.key + "=" + std::to_string(member.offset);
            *reason = "cannot request " + keys + " of " + port->chip_name_ + ": " +
                      (error == EBUSY ? std::string("a line is busy (in use by another program)") : std::strerror(error));
            return nullptr;
        }
        // From here on the port owns the request, so if a later group fails, the destructor that
        // runs on return nullptr releases this one too. Each request sits in its own allocation,
        // so the raw pointers in read_order_ stay valid.
        request->requested = true;
        port->requests_.push_back(std::make_unique<Request>(std::move(*request)));
    }
    for (const auto &request : port->requests_)
        if (request->reads)
            port->read_order_.push_back(request.get());
    // Requests without CLK go first. If DATA is on a separate input and CLK on a shared line,
    // inputs is read before shared; if both are in one request, a single call samples them
    // together.
    std::stable_sort(port->read_order_.begin(), port->read_order_.end(),
                     [](const Request *a, const Request *b) { return !(a->reads & line_clock) && (b->reads & line_clock); });
    // Added last, when every output request is in place. The guard keeps the raw address, so the
    // object must stay where it is until the destructor removes it.
    exit_guard_add(&Port::release_for_exit, port.get(), exit_release);
    return port;
}

// The order matters: the guard goes first so that it cannot run on a port being torn down, then
// the outputs are released while the lines are still requested, then the lines are given back, and
// the chip is closed last because the line handles belong to it. This also runs after a failed
// open(), when chip_ may be null.
Port::~Port() {
    exit_guard_remove(&Port::release_for_exit, this);
    release_all_now();
    for (const auto &request : requests_)
        if (request->requested)
            gpiod_line_release_bulk(&request->bulk);
    if (chip_)
        gpiod_chip_close(chip_);
}

bool Port::write(unsigned asserted) {
    bool good = true;
    // One refusal does not end the loop: the remaining output requests are still set, and the
    // result is false.
    for (const auto &request : requests_) {
        if (!request->output)
            continue;
        bool changed = false;
        // The whole request is set in one call, so every member's value is worked out even if only
        // one wire changes. A non-inverted wire goes from 1 to 0 when asserted, an inverted one
        // from 0 to 1. If no value differs from the last one written, the system call is skipped.
        for (std::size_t i = 0; i < request->members.size(); ++i) {
            const int value = request->level(request->members[i], (asserted & request->members[i].mask) != 0);
            changed |= value != request->values[i];
            request->values[i] = value;
        }
        if (changed && gpiod_line_set_value_bulk(&request->bulk, request->values.data()) != 0)
            good = false;
    }
    written_ = asserted;
    return good;
}

bool Port::read(unsigned *asserted) {
    // Write-only wires have no line to sample, so their state comes from the last written mask.
    unsigned wires = written_ & write_only_;
    for (Request *request : read_order_) {
        int values[GPIOD_LINE_BULK_MAX_LINES]; // the call fills one per member
        if (gpiod_line_get_value_bulk(&request->bulk, values) != 0)
            return false;
        // A non-inverted line reading 0 is asserted, an inverted one when it reads 1. The caller's
        // mask is stored only after every request has been read, so a failure leaves it untouched.
        for (std::size_t i = 0; i < request->members.size(); ++i)
            if (values[i] == (request->members[i].invert ? 1 : 0))
                wires |= request->members[i].mask;
    }
    *asserted = wires;
    return true;
}

// Uses no allocation, lock or string, because it may interrupt other code. The results of the
// calls are ignored, as there is nobody left to tell on this path.
void Port::release_all_now() noexcept {
    for (const auto &request : requests_)
        if (request->output && request->requested) {
            // Keeps the remembered values in step with the lines, so that a later write() that
            // asserts a wire sees a change and makes the call.
            request->values = request->released;
            gpiod_line_set_value_bulk(&request->bulk, request->released.data());
        }
    written_ = 0;
}

} // namespace vestrik::iec::gpio

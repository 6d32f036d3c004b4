// The libgpiod 1.6 functions the GPIO backend calls, over the simulated
// hardware of world.h instead of the kernel's GPIO character device, and
// the host table (clock, sleep, tuning) that puts the backend on the
// simulation's virtual time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gpiod.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "lines/gpio/host_hook.h"
#include "gpiod_standin.h"
#include "world.h"

using vestrik::gpiod_standin::ensure_world;
using vestrik::gpiod_standin::Pin;
using vestrik::gpiod_standin::World;
using vestrik::gpiod_standin::world;

// A handle on one pin, owned by its chip. The pin's own state lives in the World and outlasts the
// handle. held covers this handle alone, while Pin::requested is also true for a line the board
// lists as busy or another open chip holds.
struct gpiod_line {
    gpiod_chip *chip = nullptr;
    unsigned offset = 0;
    bool held = false; // requested through this handle
};

// One slot per line, null until gpiod_chip_get_line first asks for it. The vector keeps its size
// after the open, and the handles sit behind unique_ptr, so their addresses stay put until the
// chip is closed.
struct gpiod_chip {
    std::string name;
    std::string label;
    std::vector<std::unique_ptr<gpiod_line>> lines;
};

namespace {

gpiod_chip *open_path(const std::string &path) {
    std::string reason;
    // The first open builds the World from the configuration; later opens find the same one, so
    // pins and bus carry over from one chip handle to the next until a reset.
    World *hardware = ensure_world(&reason);
    if (!hardware) {
        std::fprintf(stderr, "gpiod stand-in: %s\n", reason.c_str());
        errno = ENODEV;
        return nullptr;
    }
    const std::string name = hardware->board().wiring.chip;
    // A bare "gpiochip0" in the wiring stands for "/dev/gpiochip0"; a name that starts with a
    // slash is taken as the full path.
    const std::string expected = name.front() == '/' ? name : "/dev/" + name;
    if (path != expected) {
        // A path that exists but is not the simulated chip fails like a file that is no GPIO
        // device, any other like a missing one.
        errno = ::access(path.c_str(), F_OK) == 0 ? ENOTTY : ENOENT;
        return nullptr;
    }
    // Tested after the path, so a wrong path reports its own error even on a board that denies
    // access.
    if (hardware->board().denied) {
        errno = EACCES;
        return nullptr;
    }
    auto chip = std::make_unique<gpiod_chip>();
    chip->name = path.substr(path.rfind('/') + 1);
    chip->label = hardware->board().label;
    chip->lines.resize(hardware->board().line_count);
    // Ownership passes to the caller, who gives it back through gpiod_chip_close.
    return chip.release();
}

// The precondition of reading and writing values: each line was requested through this very
// handle. An empty bulk counts as not held, so both calls refuse it with EPERM.
bool all_held(gpiod_line_bulk *bulk) {
    if (!world() || bulk->num_lines == 0)
        return false;
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        if (!bulk->lines[i]->held)
            return false;
    return true;
}

// Lets the single-line calls run through the bulk ones, so that checks, costs and counts are the
// same for both.
gpiod_line_bulk one(gpiod_line *line) {
    gpiod_line_bulk bulk = GPIOD_LINE_BULK_INITIALIZER;
    gpiod_line_bulk_add(&bulk, line);
    return bulk;
}

// The host's tuning calls: logged, and refused unless the board allows them
// (an unprivileged user's host), so the backend's fallback runs.
int tuning(const std::string &what) {
    World *hardware = world();
    const bool allowed = hardware && hardware->board().tuning_allowed;
    // Two refused calls read "lock! pin 3!" in the log. Without a World the call is refused and
    // leaves no entry.
    if (hardware)
        hardware->tuning_log += (hardware->tuning_log.empty() ? "" : " ") + what + (allowed ? "" : "!");
    // The error number is the return value itself; errno is not touched.
    return allowed ? 0 : EPERM;
}

int64_t host_now() { return world() ? world()->now() : 0; }
// Moves the virtual clock forward without sleeping; the second argument has no effect here.
void host_pause_until(int64_t until, int) {
    if (world())
        world()->pause_until(until);
}
int host_lock() { return tuning("lock"); }
int host_unlock() { return tuning("unlock"); }
int host_pin(int cpu) { return tuning("pin " + std::to_string(cpu)); }
int host_unpin() { return tuning("unpin"); }
int host_realtime(int on) { return tuning(on ? "fifo" : "normal"); }
int host_current_cpu() { return 1; }
int host_cpu_count() { return 4; }
// With isolated_cpu at its default of -1, no real CPU number matches.
int host_cpu_isolated(int cpu) { return world() && world()->board().isolated_cpu == cpu ? 1 : 0; }

// Filled by position, so the order must follow the members of vestrik_gpio_host. Several entries
// share the signature int(), and swapping two of those would still compile.
const vestrik_gpio_host standin_host = {host_now,   host_pause_until, host_lock,        host_unlock,    host_pin,
                                        host_unpin, host_realtime,    host_current_cpu, host_cpu_count, host_cpu_isolated};

} // namespace

extern "C" {

__attribute__((visibility("default"))) const struct vestrik_gpio_host *vestrik_gpio_host_table(void) {
    return &standin_host;
}

struct gpiod_chip *gpiod_chip_open(const char *path) { return path ? open_path(path) : nullptr; }

struct gpiod_chip *gpiod_chip_open_by_name(const char *name) {
    return name ? open_path(std::string("/dev/") + name) : nullptr;
}

struct gpiod_chip *gpiod_chip_open_by_number(unsigned int num) {
    return open_path("/dev/gpiochip" + std::to_string(num));
}

struct gpiod_chip *gpiod_chip_open_lookup(const char *descr) {
    if (!descr)
        return nullptr;
    const std::string text = descr;
    // "4" opens /dev/gpiochip4. Text with any other character is a path if it starts with a slash,
    // else a name under /dev; labels are not searched.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return gpiod_chip_open_by_number(static_cast<unsigned>(std::stoul(text)));
    return text.front() == '/' ? gpiod_chip_open(descr) : gpiod_chip_open_by_name(descr);
}

void gpiod_chip_close(struct gpiod_chip *chip) {
    if (!chip)
        return;
    // Closing the chip ends its requests, as closing their descriptors does.
    for (auto &line : chip->lines)
        if (line && line->held) {
            gpiod_line_bulk bulk = one(line.get());
            gpiod_line_release_bulk(&bulk);
        }
    // Frees the line handles too, so pointers from gpiod_chip_get_line end here. Lines the board
    // lists as busy stay requested, since no handle held them.
    delete chip;
}

const char *gpiod_chip_name(struct gpiod_chip *chip) { return chip->name.c_str(); }
const char *gpiod_chip_label(struct gpiod_chip *chip) { return chip->label.c_str(); }
unsigned int gpiod_chip_num_lines(struct gpiod_chip *chip) { return static_cast<unsigned>(chip->lines.size()); }

struct gpiod_line *gpiod_chip_get_line(struct gpiod_chip *chip, unsigned int offset) {
    // The chip has as many slots as the World has pins, so an offset that passes here is valid for
    // World::pin as well.
    if (offset >= chip->lines.size()) {
        errno = EINVAL;
        return nullptr;
    }
    auto &line = chip->lines[offset];
    if (!line) {
        line = std::make_unique<gpiod_line>();
        line->chip = chip;
        line->offset = offset;
    }
    return line.get();
}

struct gpiod_chip *gpiod_line_get_chip(struct gpiod_line *line) { return line->chip; }
unsigned int gpiod_line_offset(struct gpiod_line *line) { return line->offset; }
const char *gpiod_line_name(struct gpiod_line *) { return nullptr; }

const char *gpiod_line_consumer(struct gpiod_line *line) {
    // Needs a World, as the other queries of a pin do; this is why a reset may not happen while a
    // chip is open. A busy line without a consumer name is requested and still gives null.
    const Pin &pin = world()->pin(line->offset);
    return pin.requested && !pin.consumer.empty() ? pin.consumer.c_str() : nullptr;
}

bool gpiod_line_is_used(struct gpiod_line *line) { return world()->pin(line->offset).requested; }
bool gpiod_line_is_requested(struct gpiod_line *line) { return line->held; }
bool gpiod_line_is_free(struct gpiod_line *line) { return !line->held; }
// Nothing is cached in the handle, as the queries go to the World each time, so there is nothing
// to refresh.
int gpiod_line_update(struct gpiod_line *) { return 0; }

int gpiod_line_direction(struct gpiod_line *line) {
    return world()->pin(line->offset).output ? GPIOD_LINE_DIRECTION_OUTPUT : GPIOD_LINE_DIRECTION_INPUT;
}

bool gpiod_line_is_open_drain(struct gpiod_line *line) { return world()->pin(line->offset).open_drain; }

int gpiod_line_request_bulk(struct gpiod_line_bulk *bulk, const struct gpiod_line_request_config *config,
                            const int *default_vals) {
    World *hardware = world();
    if (!hardware || !bulk || bulk->num_lines == 0 || !config) {
        errno = EINVAL;
        return -1;
    }
    const bool output = config->request_type == GPIOD_LINE_REQUEST_DIRECTION_OUTPUT;
    if (!output && config->request_type != GPIOD_LINE_REQUEST_DIRECTION_INPUT) {
        errno = EOPNOTSUPP; // the stand-in has no edge events
        return -1;
    }
    // All lines are checked before the first is changed, so a refused request leaves every pin as
    // it was.
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        if (hardware->pin(bulk->lines[i]->offset).requested) {
            errno = EBUSY;
            return -1;
        }
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        gpiod_line *line = bulk->lines[i];
        Pin &pin = hardware->pin(line->offset);
        pin.requested = true;
        pin.consumer = config->consumer ? config->consumer : "";
        pin.output = output;
        pin.open_drain = output && (config->flags & GPIOD_LINE_REQUEST_FLAG_OPEN_DRAIN);
        // An input request keeps the value last written. For outputs, missing defaults mean 0 and
        // any nonzero default becomes 1.
        if (output)
            pin.value = default_vals ? (default_vals[i] ? 1 : 0) : 0;
        line->held = true;
    }
    // Called once after the loop, so the bus sees all lines change together. Inputs need it too: a
    // pin that was an output may stop pulling its wire. host_wrote is left out, so requests do not
    // count towards stall_write.
    hardware->pins_written();
    return 0;
}

int gpiod_line_request(struct gpiod_line *line, const struct gpiod_line_request_config *config, int default_val) {
    gpiod_line_bulk bulk = one(line);
    return gpiod_line_request_bulk(&bulk, config, &default_val);
}

void gpiod_line_release_bulk(struct gpiod_line_bulk *bulk) {
    World *hardware = world();
    if (!hardware)
        return;
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        gpiod_line *line = bulk->lines[i];
        // Skipping lines not held makes a second release harmless and keeps a busy line with its
        // other holder.
        if (!line->held)
            continue;
        // The line is let go, but the chip keeps its direction and value.
        Pin &pin = hardware->pin(line->offset);
        // output and value stay, and World::pulled_by_host looks only at those, so a released pin
        // that drove its wire goes on pulling it.
        pin.requested = false;
        pin.consumer.clear();
        line->held = false;
    }
    hardware->pins_reconfigured();
}

void gpiod_line_release(struct gpiod_line *line) {
    gpiod_line_bulk bulk = one(line);
    gpiod_line_release_bulk(&bulk);
}

int gpiod_line_get_value_bulk(struct gpiod_line_bulk *bulk, int *values) {
    if (!all_held(bulk)) {
        errno = EPERM;
        return -1;
    }
    World *hardware = world();
    std::uint64_t offsets = 0;
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        offsets |= std::uint64_t{1} << (bulk->lines[i]->offset % 64);
    // Time moves here, before the first value is taken, so all lines show the same instant. With
    // the default costs, looks that find nothing new take 1, 2, 4, 8, 16, then 20 microseconds.
    hardware->read_begins(offsets);
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        values[i] = hardware->read_pin(bulk->lines[i]->offset);
    // Counts one read however many lines it covers, and raises the signals due at it, when the
    // values are already stored.
    hardware->read_ends();
    return 0;
}

int gpiod_line_get_value(struct gpiod_line *line) {
    gpiod_line_bulk bulk = one(line);
    int value = 0;
    return gpiod_line_get_value_bulk(&bulk, &value) == 0 ? value : -1;
}

int gpiod_line_set_value_bulk(struct gpiod_line_bulk *bulk, const int *values) {
    if (!all_held(bulk)) {
        errno = EPERM;
        return -1;
    }
    World *hardware = world();
    // Checked for all lines first, so a bulk with one input in it writes nothing.
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        if (!hardware->pin(bulk->lines[i]->offset).output) {
            errno = EPERM;
            return -1;
        }
    for (unsigned i = 0; i < bulk->num_lines; ++i)
        hardware->pin(bulk->lines[i]->offset).value = values && values[i] ? 1 : 0;
    hardware->pins_written();
    // Must follow pins_written: a stall set for this write begins once the wires have changed, and
    // the drives react to the new levels meanwhile.
    hardware->host_wrote();
    return 0;
}

int gpiod_line_set_value(struct gpiod_line *line, int value) {
    gpiod_line_bulk bulk = one(line);
    return gpiod_line_set_value_bulk(&bulk, &value);
}

const char *gpiod_version_string(void) { return "1.6.3 (vestrik stand-in)"; }

// The test's side.

void vestrik_gpiod_standin_reset(void) { vestrik::gpiod_standin::forget_world(); }
unsigned vestrik_gpiod_standin_wires(void) { return world() ? world()->wires() : 0; }
unsigned vestrik_gpiod_standin_host_pulls(void) { return world() ? world()->host_pulls() : 0; }

void vestrik_gpiod_standin_probe(unsigned assert_mask, unsigned release_mask) {
    if (world())
        world()->probe(assert_mask, release_mask);
}

int vestrik_gpiod_standin_pin_value(unsigned offset) {
    // The offset comes straight from the test and passed no gpiod_chip_get_line, so the range is
    // checked here before the pin is touched.
    return world() && offset < world()->board().line_count ? world()->pin(offset).value : -1;
}

int vestrik_gpiod_standin_pin_requested(unsigned offset) {
    return world() && offset < world()->board().line_count && world()->pin(offset).requested ? 1 : 0;
}

int64_t vestrik_gpiod_standin_now(void) { return host_now(); }

// The text belongs to the World: the pointer holds only until the next tuning call or reset.
const char *vestrik_gpiod_standin_tuning_log(void) { return world() ? world()->tuning_log.c_str() : ""; }

} // extern "C"

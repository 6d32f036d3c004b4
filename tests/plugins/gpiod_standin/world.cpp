#include "world.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "lines/backends.h"
#include "sim/backend.h"
#include "vestrik.h"

namespace vestrik::gpiod_standin {

using iec::line_clock;
using iec::sim::Bus;

namespace {

constexpr const char *section = "gpiod_standin";

struct StringFree {
    void operator()(char *text) const { cbmlibmisc_strfree(text); }
};

struct ConfigurationClose {
    void operator()(configuration_handle handle) const { vestrik_configuration_close(handle); }
};
using Configuration = std::unique_ptr<std::remove_pointer_t<configuration_handle>, ConfigurationClose>;

Configuration open_configuration(std::string *reason) {
    std::unique_ptr<char, StringFree> file(configuration_get_default_filename());
    Configuration configuration(file ? vestrik_configuration_open(file.get()) : nullptr);
    if (!configuration)
        *reason = "the stand-in found no configuration file";
    return configuration;
}

std::optional<std::string> value_of(configuration_handle configuration, const char *key) {
    char *value = nullptr;
    if (vestrik_configuration_get_data(configuration, section, key, &value) != 0)
        return std::nullopt;
    std::unique_ptr<char, StringFree> owned(value);
    return std::string(value ? value : "");
}

// Layout of the state file: one line for the wires the host pulls, then
// one per pin: offset, R when held, o/i, the value last written.
constexpr std::size_t head_size = 11; // "host ACDRS\n"
constexpr std::size_t pin_line = 9;   // "  17 Ro1\n"

} // namespace

// Counts the releases of CLK that a device makes, for the stall fault.
class World::Watcher final : public iec::sim::TimedDevice {
public:
    explicit Watcher(const Board &board) : board_(board) {}
    void wake(Bus &, int) override {}
    void wires_changed(Bus &, unsigned before, unsigned after) override {
        if (!host_changing && (before & line_clock) && !(after & line_clock))
            if (++releases == board_.stall_edge)
                stall_pending = true;
    }
    bool host_changing = false; // the change under way is the host's own
    unsigned releases = 0;
    bool stall_pending = false;

private:
    const Board &board_;
};

// A party of the test's own.
class World::Probe final : public iec::sim::TimedDevice {
public:
    void wake(Bus &, int) override {}
    void wires_changed(Bus &, unsigned, unsigned) override {}
};

std::unique_ptr<World> World::create(std::string *reason) {
    const Configuration configuration = open_configuration(reason);
    if (!configuration)
        return nullptr;
    const iec::gpio::Lookup lookup = [&](std::string_view key) {
        return value_of(configuration.get(), std::string(key).c_str());
    };
    auto board = parse_board(lookup, reason);
    if (!board)
        return nullptr;
    std::unique_ptr<World> world(new World);
    world->board_ = std::move(*board);
    world->pins_.resize(world->board_.line_count);
    for (const auto &[offset, consumer] : world->board_.busy)
        if (offset < world->pins_.size()) {
            world->pins_[offset].requested = true;
            world->pins_[offset].consumer = consumer;
        }
    world->step_ = world->board_.read_cost;
    world->readings_.resize(world->pins_.size());
    for (std::size_t index = 0; index < iec::gpio::wire_count; ++index) {
        const auto &wire = world->board_.wiring.wires[index];
        const unsigned mask = iec::gpio::wire_mask(static_cast<iec::gpio::Wire>(index));
        if (!wire.present)
            continue;
        if (wire.in && *wire.in < world->readings_.size())
            world->readings_[*wire.in] = {Reading::input, mask, wire.invert_in};
        else if (!wire.in && !wire.invert_out && wire.out < world->readings_.size())
            world->readings_[wire.out] = {Reading::shared, mask, false};
    }

    if (auto path = lookup("trace")) {
        world->trace_ = iec::VcdTrace::create(*path, reason);
        if (!world->trace_)
            return nullptr;
    }
    world->simulation_ = iec::open_sim_lines([&](const char *key) { return value_of(configuration.get(), key); },
                                             world->trace_.get(), reason);
    auto *simulation = dynamic_cast<iec::sim::SimBackend *>(world->simulation_.get());
    if (!simulation) {
        *reason = "[gpiod_standin] " + *reason;
        return nullptr;
    }
    world->bus_ = &simulation->bus();
    auto watcher = std::make_unique<Watcher>(world->board_);
    world->watcher_ = watcher.get();
    world->bus_->attach(*watcher);
    world->parties_.push_back(std::move(watcher));
    auto probe = std::make_unique<Probe>();
    world->probe_ = probe.get();
    world->probe_id_ = world->bus_->attach(*probe);
    world->parties_.push_back(std::move(probe));

    if (!world->board_.state_path.empty()) {
        const int fd = ::open(world->board_.state_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::size_t size = head_size + pin_line * world->pins_.size();
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            *reason = "[gpiod_standin] state " + world->board_.state_path + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        void *mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED) {
            *reason = "[gpiod_standin] state " + world->board_.state_path + ": " + std::strerror(errno);
            return nullptr;
        }
        world->mirror_ = static_cast<char *>(mapped);
        world->mirror_size_ = size;
    }
    world->mirror();
    return world;
}

World::~World() {
    if (mirror_)
        ::munmap(mirror_, mirror_size_);
}

// The level a pin shows when read: a separate input shows its wire through
// the board's input stage; a line that drives and reads one wire shows the
// wire; any other output reads back what it drives.
int World::read_pin(unsigned offset) const {
    const Reading &reading = readings_[offset];
    unsigned wires = bus_->wires();
    for (const unsigned pair : board_.shorts)
        if (wires & pair)
            wires |= pair;
    wires = (wires | board_.stuck_low) & ~board_.stuck_high;
    const bool pulled = (wires & reading.mask) != 0;
    switch (reading.kind) {
    case Reading::input:
        return pulled == reading.invert ? 1 : 0;
    case Reading::shared:
        return pulled ? 0 : 1;
    case Reading::own_value:
        break;
    }
    const Pin &pin = pins_[offset];
    return pin.output && pin.value >= 0 ? pin.value : 0;
}

// What the host's pins make the board pull: a non-inverting stage pulls its
// wire while the pin drives low; an inverting driver while the pin drives
// high. A pin that floats (input, open-drain high, never set) pulls nothing.
unsigned World::pulled_by_host() const {
    unsigned pulls = 0;
    for (std::size_t index = 0; index < iec::gpio::wire_count; ++index) {
        const auto &wire = board_.wiring.wires[index];
        if (!wire.present)
            continue;
        const Pin &pin = pins_[wire.out];
        if (!pin.output || pin.value < 0)
            continue;
        const bool floating = pin.open_drain && pin.value == 1;
        if (!floating && (pin.value == 1) == wire.invert_out)
            pulls |= iec::gpio::wire_mask(static_cast<iec::gpio::Wire>(index));
    }
    return pulls;
}

void World::host_drive(unsigned pulls) {
    const unsigned now = bus_->outputs(Bus::host);
    if (pulls == now)
        return;
    // No party changes a wire within a microsecond of another's change.
    const Nanoseconds earliest = bus_->last_change_by_other(Bus::host) + Bus::reaction_gap;
    if (earliest > bus_->now())
        bus_->advance(earliest);
    watcher_->host_changing = true;
    bus_->drive(Bus::host, pulls & ~now, now & ~pulls);
    watcher_->host_changing = false;
}

void World::pins_written() {
    host_drive(pulled_by_host());
    bus_->advance(bus_->now() + board_.write_cost);
    step_ = board_.read_cost;
    look_ = 0;
    mirror();
}

void World::host_wrote() {
    if (++writes_ == board_.stall_write) {
        // The host was preempted right after this write; the drive goes on.
        bus_->advance(bus_->now() + board_.stall_write_length);
        step_ = board_.read_cost;
    }
}

void World::read_begins(std::uint64_t offsets) {
    if (bus_->changes() != seen_changes_)
        step_ = board_.read_cost;
    // The poll step bounds the time between two looks, however many calls
    // a look takes: the other calls of a look cost a read each.
    const bool next_look = look_ == 0 || (look_ & offsets) != 0;
    look_ = (next_look ? 0 : look_) | offsets;
    Nanoseconds step = next_look ? step_ : board_.read_cost;
    if (next_look)
        step_ = std::min(step_ * 2, board_.poll_step);
    if (watcher_->stall_pending) {
        // The host was away (preempted, throttled): the drive went on.
        watcher_->stall_pending = false;
        step += board_.stall_length;
    }
    bus_->advance(bus_->now() + step);
    seen_changes_ = bus_->changes();
}

void World::read_ends() {
    ++reads_;
    while (next_signal_ < board_.signals.size() && board_.signals[next_signal_].first == reads_)
        std::raise(board_.signals[next_signal_++].second);
}

void World::pause_until(Nanoseconds until) {
    if (until > bus_->now())
        bus_->advance(until);
    step_ = board_.read_cost;
}

void World::probe(unsigned assert_mask, unsigned release_mask) {
    const Nanoseconds earliest = bus_->last_change_by_other(probe_id_) + Bus::reaction_gap;
    if (earliest > bus_->now())
        bus_->advance(earliest);
    bus_->drive(probe_id_, assert_mask, release_mask);
    bus_->advance(bus_->now() + iec::microseconds(1));
}

void World::mirror() {
    if (!mirror_)
        return;
    // Plain stores into the mapping: fine from a signal handler too.
    const char names[] = "ACDRS";
    const unsigned order[] = {iec::line_atn, iec::line_clock, iec::line_data, iec::line_reset, iec::line_srq};
    const unsigned pulls = bus_->outputs(Bus::host);
    std::memcpy(mirror_, "host ", 5);
    for (int i = 0; i < 5; ++i)
        mirror_[5 + i] = (pulls & order[i]) ? names[i] : '-';
    mirror_[10] = '\n';
    for (std::size_t offset = 0; offset < pins_.size(); ++offset) {
        char *line = mirror_ + head_size + offset * pin_line;
        const unsigned number = static_cast<unsigned>(offset);
        line[0] = ' ';
        line[1] = number >= 100 ? static_cast<char>('0' + number / 100) : ' ';
        line[2] = number >= 10 ? static_cast<char>('0' + number / 10 % 10) : ' ';
        line[3] = static_cast<char>('0' + number % 10);
        line[4] = ' ';
        line[5] = pins_[offset].requested ? 'R' : '-';
        line[6] = pins_[offset].output ? 'o' : 'i';
        line[7] = pins_[offset].value < 0 ? '-' : static_cast<char>('0' + pins_[offset].value);
        line[8] = '\n';
    }
}

namespace {
std::unique_ptr<World> current;
}

World *world() { return current.get(); }

World *ensure_world(std::string *reason) {
    if (!current)
        current = World::create(reason);
    return current.get();
}

void forget_world() { current.reset(); }

} // namespace vestrik::gpiod_standin

#include "sim/backend.h"

#include <algorithm>
#include <charconv>

#include "kit/drive_keys.h"
#include "kit/settings.h"

namespace vestrik::iec {

namespace {

using sim::SimBackend;

// The virtual drive's keys for drive `device`: "image9=" before "image="
// (which only the first drive takes), the rest shared.
struct DriveKeys {
    const KeyLookup *keys;
    int device;
    bool first;
};

std::optional<std::string> drive_key(void *context, const char *key) {
    const auto &drive = *static_cast<DriveKeys *>(context);
    const std::string name = key;
    if (name == "device")
        return std::to_string(drive.device);
    if (name == "faults")
        return std::nullopt; // the wire faults are ours, not call-level ones
    if (auto own = (*drive.keys)((name + std::to_string(drive.device)).c_str()))
        return own;
    if (name == "image" && !drive.first)
        return std::nullopt;
    return (*drive.keys)(key);
}

std::optional<std::vector<int>> device_list(const KeyLookup &keys, std::string *reason) {
    auto text = keys("devices");
    if (!text)
        text = keys("device");
    if (!text)
        return std::vector<int>{8};
    std::vector<int> devices;
    std::string bad;
    kit::for_each_item(*text, [&](std::string_view item) {
        int number = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
        if (error != std::errc() || end != item.data() + item.size() || number < 4 || number > 30) {
            bad = "devices \"" + *text + "\" is not a list of drive numbers from 4 to 30, as in devices=8,9";
            return false;
        }
        if (std::find(devices.begin(), devices.end(), number) != devices.end()) {
            bad = "devices \"" + *text + "\" names drive " + std::to_string(number) + " twice";
            return false;
        }
        devices.push_back(number);
        return true;
    });
    if (!bad.empty()) {
        *reason = bad;
        return std::nullopt;
    }
    if (devices.empty()) {
        *reason = "devices is empty; name at least one drive, as in devices=8";
        return std::nullopt;
    }
    return devices;
}

// host-stalls=every:N,length:US,seed:S
std::optional<sim::SimLines::Costs> host_costs(const KeyLookup &keys, std::string *reason) {
    sim::SimLines::Costs costs;
    const auto text = keys("host-stalls");
    if (!text)
        return costs;
    std::string bad;
    kit::for_each_item(*text, [&](std::string_view item) {
        const auto [name, number] = kit::named_number(item);
        const std::uint64_t value = number.value_or(0);
        if (!number || value > 100000000) {
            bad = "host-stalls \"" + *text + "\": \"" + std::string(item) + "\" needs a number, as in every:1000";
            return false;
        }
        if (name == "every")
            costs.stall_every = static_cast<unsigned>(value);
        else if (name == "length")
            costs.stall_length = microseconds(static_cast<std::int64_t>(value));
        else if (name == "seed")
            costs.stall_seed = value;
        else {
            bad = "host-stalls \"" + *text + "\": unknown part \"" + std::string(name) + "\" (known: every, length, seed)";
            return false;
        }
        return true;
    });
    if (!bad.empty()) {
        *reason = bad;
        return std::nullopt;
    }
    return costs;
}

} // namespace

namespace sim {

SimDrive &SimBackend::add(dos::DriveSettings settings, WireFaults faults) {
    drives_.push_back(std::make_unique<SimDrive>(std::move(settings), faults));
    drives_.back()->attach(bus_);
    return *drives_.back();
}

} // namespace sim

std::unique_ptr<Lines> open_sim_lines(const KeyLookup &keys, WireObserver *trace, std::string *reason,
                                      const char *image) {
    const auto devices = device_list(keys, reason);
    if (!devices)
        return nullptr;
    const auto costs = host_costs(keys, reason);
    if (!costs)
        return nullptr;
    auto backend = std::make_unique<SimBackend>(*costs);
    std::string description = "simulated bus:";
    for (std::size_t i = 0; i < devices->size(); ++i) {
        DriveKeys context{&keys, (*devices)[i], i == 0};
        std::string why;
        // The adapter's image is the first drive's, as the virtual drive takes it.
        auto settings = kit::read_drive_settings([&](const char *key) { return drive_key(&context, key); }, &why);
        if (settings && context.first)
            kit::take_port_text(&*settings, image);
        if (!settings) {
            *reason = "drive " + std::to_string(context.device) + ": " + why;
            return nullptr;
        }
        sim::WireFaults faults;
        const std::string own = "faults" + std::to_string(context.device);
        auto fault_text = keys(own.c_str());
        if (!fault_text && context.first)
            fault_text = keys("faults");
        if (fault_text) {
            auto parsed = sim::WireFaults::parse(*fault_text, &why);
            if (!parsed) {
                *reason = (keys(own.c_str()) ? own : std::string("faults")) + ": " + why;
                return nullptr;
            }
            faults = *parsed;
        }
        auto &drive = backend->add(std::move(*settings), faults);
        description += (i ? "; " : " ") + drive.drive().describe();
    }
    backend->describe_as(description);
    backend->bus().observe(trace);
    if (trace)
        trace->wires_changed(0, backend->bus().wires());
    return backend;
}

} // namespace vestrik::iec

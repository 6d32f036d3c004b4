/*
 * Builds the simulated bus from its configuration keys. The entry point first settles the device
 * numbers and the host's stall costs, then takes the devices in list order: each one's kind picks
 * a table row, whose function reads that device's keys, adds it to the backend and describes it. A
 * step that fails fills in the reason and gives an empty result, which ends the whole open.
 * Startup commands are only collected here, as sending them takes an engine over the finished
 * lines. Last, the trace is attached and virtual time moves past the longest power-on.
 */
#include "sim/backend.h"

#include <algorithm>
#include <charconv>

#include "kit/drive_keys.h"
#include "kit/notices.h"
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
    // Answered from the device list, not from the configuration, so with devices=8,9 the second
    // drive is told 9 whatever device= says.
    if (name == "device")
        return std::to_string(drive.device);
    if (name == "faults")
        return std::nullopt; // the wire faults are ours, not call-level ones
    // For drive 9, "model" tries model9 and then model, but "image" stops after image9: two drives
    // must not fall back to the same image.
    if (auto own = (*drive.keys)((name + std::to_string(drive.device)).c_str()))
        return own;
    if (name == "image" && !drive.first)
        return std::nullopt;
    return (*drive.keys)(key);
}

// The numbers in the order given, never empty on success. The order matters: the first one also
// takes the keys written without a number and the image from the adapter text.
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
        // The whole item must be consumed, so "8x" fails although from_chars reads an 8 from it; a
        // number too large for int fails through the error code.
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
    // The callback can only end its own call, so its complaint is carried out in `bad` and turned
    // into a failure here.
    if (!bad.empty()) {
        *reason = bad;
        return std::nullopt;
    }
    // Reached when the key is there but holds no items; an absent key has already given drive 8.
    if (devices.empty()) {
        *reason = "devices is empty; name at least one drive, as in devices=8";
        return std::nullopt;
    }
    return devices;
}

// host-stalls=every:N,length:US,seed:S
std::optional<sim::SimLines::Costs> host_costs(const KeyLookup &keys, std::string *reason) {
    // Without the key these defaults mean no stalls. Both every and length are needed for a stall:
    // SimLines never stalls while either is zero.
    sim::SimLines::Costs costs;
    const auto text = keys("host-stalls");
    if (!text)
        return costs;
    std::string bad;
    kit::for_each_item(*text, [&](std::string_view item) {
        const auto [name, number] = kit::named_number(item);
        const std::uint64_t value = number.value_or(0);
        // The limit keeps the conversions below in range: the value fits a 32-bit unsigned, and
        // length:100000000 becomes 100000000000 ns, well inside 64 bits.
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

// One device on the bus as the keys describe it.
struct DeviceKeys {
    const KeyLookup &keys;
    int device;
    bool first;
    const char *image; // the adapter text's image, for the first device
    // keyN, else (for the first device) key.
    std::optional<std::string> own(const std::string &key) const {
        if (auto value = keys((key + std::to_string(device)).c_str()))
            return value;
        return first ? keys(key.c_str()) : std::nullopt;
    }
    // The name of the key own() found, for messages.
    std::string own_name(const std::string &key) const {
        // Follows the order in own(). A later device gets the numbered name even when that key is
        // absent, since the plain one would not be read for it.
        const std::string numbered = key + std::to_string(device);
        return keys(numbered.c_str()) || !first ? numbered : key;
    }
};

// Makes the device, adds it to the backend, and says in a few words what
// it is; false with the reason.
using MakeDevice = bool (*)(SimBackend &backend, const DeviceKeys &keys, std::string *description,
                            std::string *reason);

// The shared DOS's settings of a simulated drive, from its keys.
std::optional<dos::DriveSettings> dos_settings(const DeviceKeys &keys, std::string *reason) {
    // The lookup below points at this local, so it is good only while this function runs.
    DriveKeys context{&keys.keys, keys.device, keys.first};
    auto settings = kit::read_drive_settings([&](const char *key) { return drive_key(&context, key); }, reason);
    if (!settings)
        return std::nullopt;
    // The adapter's image is the first drive's, as the virtual drive takes it.
    if (keys.first)
        kit::take_port_text(&*settings, keys.image);
    // Another process holding the image's lock: said, as the virtual drive
    // says it, and given up when the user asks.
    settings->waiting = [](const std::string &text) {
        // Stored before the notice goes out, so the text is there whatever the notice answers. A
        // nonzero answer makes the callback return false.
        sim::last_wait() = text;
        return kit::notice(VESTRIK_NOTICE_WAITING, text) == 0;
    };
    return settings;
}

// Everything is parsed before add(), so a bad key leaves the backend without this drive.
bool make_virtual_drive(SimBackend &backend, const DeviceKeys &keys, std::string *description, std::string *reason) {
    auto settings = dos_settings(keys, reason);
    if (!settings)
        return false;
    sim::WireFaults faults;
    if (auto text = keys.own("faults")) {
        std::string why;
        auto parsed = sim::WireFaults::parse(*text, &why);
        if (!parsed) {
            *reason = keys.own_name("faults") + ": " + why;
            return false;
        }
        faults = *parsed;
    }
    sim::RomOptions rom;
    if (auto text = keys.own("jiffydos-rom")) {
        const auto value = kit::parse_flag(*text);
        if (!value) {
            *reason = keys.own_name("jiffydos-rom") + " \"" + *text + "\" is neither yes nor no";
            return false;
        }
        rom.jiffydos = *value;
    }
    // The settings are moved away here; the description has to come from the drive itself.
    auto &drive = backend.add(std::move(*settings), faults, rom);
    *description = drive.drive().describe() + (rom.jiffydos ? " with JiffyDOS" : "");
    return true;
}

bool make_firmware_peer(SimBackend &backend, const DeviceKeys &keys, std::string *description, std::string *reason) {
    sim::avr::FirmwareSettings settings;
    settings.device = keys.device;
    // Read without a device number: all firmware devices share one library.
    settings.library = keys.keys("peer-library").value_or("libsd2iec-peer.so");
    settings.firmware = keys.own("firmware").value_or("");
    // The order is cardN=, then for the first device card=, then the adapter text's image;
    // otherwise the path stays empty.
    settings.card = keys.own("card").value_or(keys.first && keys.image ? keys.image : "");
    settings.log = keys.own("firmware-log").value_or("");
    // Each key is paired with the field it sets; an absent key leaves that field at its default.
    for (const auto &[key, flag] : {std::pair{"readonly", &settings.write_protected},
                                    std::pair{"reset-wired", &settings.reset_wired}})
        if (auto text = keys.own(key)) {
            const auto value = kit::parse_flag(*text);
            if (!value) {
                *reason = keys.own_name(key) + " \"" + *text + "\" is neither yes nor no";
                return false;
            }
            *flag = *value;
        }
    auto peer = sim::avr::FirmwarePeer::open(settings, reason);
    if (!peer)
        return false;
    *description = backend.add(std::move(peer)).describe();
    return true;
}

// A 1541 at chip level: the same keys as kind=vdrive but faults=; the image
// may also be a G64.
bool make_chip_drive(SimBackend &backend, const DeviceKeys &keys, std::string *description, std::string *reason) {
    auto settings = dos_settings(keys, reason);
    if (!settings)
        return false;
    auto drive = sim::ChipDrive::open(std::move(*settings), reason);
    if (!drive)
        return false;
    *description = backend.add(std::move(drive)).describe();
    return true;
}

// The kinds of device kind= chooses from, and how long each needs after
// power-on before it answers the bus: the bus starts that much after the
// drives are switched on.
struct DeviceKind {
    const char *name;
    MakeDevice make;
    Nanoseconds power_on;
};
// A new kind needs only a row here: the lookup, the error message and the power-on wait all read
// this table.
constexpr DeviceKind device_kinds[] = {
    {"vdrive", &make_virtual_drive, 0},
    // The firmware sets up its card within about 20 ms.
    {"sd2iec", &make_firmware_peer, milliseconds(100)},
    {"1541-chip", &make_chip_drive, 0},
};

std::string kind_names() {
    std::string names;
    for (const DeviceKind &kind : device_kinds)
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

} // namespace

namespace sim {

// One text per thread, so it must be read on the thread that opened the drive. The reference lets
// the caller clear it.
std::string &last_wait() {
    thread_local std::string text;
    return text;
}

SimDrive &SimBackend::add(dos::DriveSettings settings, WireFaults faults, RomOptions rom) {
    return add(std::make_unique<SimDrive>(std::move(settings), faults, rom));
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
    Nanoseconds power_on = 0;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        const DeviceKeys device{keys, (*devices)[i], i == 0, image};
        const std::string kind_name = device.own("kind").value_or("vdrive");
        const DeviceKind *kind = nullptr;
        for (const DeviceKind &row : device_kinds)
            if (kind_name == row.name)
                kind = &row;
        // Kept apart from *reason so that the drive number can be put in front, as in "drive 9:
        // ...".
        std::string why;
        if (!kind) {
            *reason = device.own_name("kind") + " \"" + kind_name + "\" is not a kind of device (known: " +
                      kind_names() + ")";
            return nullptr;
        }
        std::string text;
        if (!kind->make(*backend, device, &text, &why)) {
            *reason = "drive " + std::to_string(device.device) + ": " + why;
            return nullptr;
        }
        description += (i ? "; " : " ") + text;
        // The longest, not the sum, as all devices power up together: a vdrive (0) beside an
        // sd2iec (100 ms) waits 100 ms.
        power_on = std::max(power_on, kind->power_on);
        if (auto commands = device.own("startup"))
            for (std::string_view rest = *commands; !rest.empty();) {
                const auto end = rest.find(';');
                const std::string_view command = kit::trimmed(rest.substr(0, end));
                // npos must be caught first: npos + 1 wraps to 0, and rest would never get
                // shorter. "I;;S:OLD" gives two commands, as the empty piece is dropped.
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                if (!command.empty())
                    backend->add_startup({device.device, std::string(command), device.own_name("startup")});
            }
    }
    backend->describe_as(description);
    // Attached before time moves, and the wires at time 0 are reported by hand, so the trace has a
    // starting level and covers the power-on. The trace is not owned and must outlive the backend.
    backend->bus().observe(trace);
    if (trace)
        trace->wires_changed(0, backend->bus().wires());
    // Only after every device has been added, so that each gets the full power-on time before the
    // host's first access.
    backend->bus().advance(power_on);
    return backend;
}

} // namespace vestrik::iec

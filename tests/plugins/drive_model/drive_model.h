// A driver plugin that models one drive on the bus, for the drive service
// tests: "M-W" commands store bytes in a 64 KiB drive memory, "M-R" commands
// make the drive talk the bytes asked for and one trailing carriage return.
// Every bus call is recorded; faults script the result of chosen calls. A
// drive port register pair and a cable flag model the parallel cable.
//
// The test reaches the model of the bound plugin through
// cbm_get_plugin_function_address("drive_model_state"). The plugin is built
// twice: libvestrik_drive_model.so and libvestrik_drive_model_no_pp.so, the
// latter without the parallel port entry points.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace drive_model {

enum class Operation { listen, talk, unlisten, untalk, raw_write, raw_read, pp_read, count };

struct Call {
    Operation operation = Operation::listen;
    int device = 0;               // listen, talk
    int secondary = 0;            // listen, talk
    std::size_t length = 0;       // raw_write, raw_read: the length asked for
    std::vector<unsigned char> bytes{}; // raw_write: the bytes given
    int result = 0;
    std::chrono::steady_clock::time_point when{};
};

inline constexpr std::size_t forever = SIZE_MAX;

// Calls number first to first + count - 1 of one operation (counted from 0
// since the last reset) return value and do nothing else.
struct Fault {
    Operation operation;
    std::size_t first = 0;
    std::size_t count = forever;
    int value = -1;
};

struct Model {
    std::array<unsigned char, 65536> memory{};
    // When cable is set and the data-direction register (port + 2) holds
    // 0xFF, the adapter reads the drive's port data register; otherwise it
    // reads idle.
    bool cable = false;
    unsigned port = 0x1801;
    unsigned char idle = 0x00;
    std::vector<Fault> faults;
    std::vector<Call> calls;
    // Calls made of each operation since the last reset, faulted ones included.
    std::array<std::size_t, static_cast<std::size_t>(Operation::count)> made{};

    // The drive's side of the bus.
    bool listening = false;
    bool talking = false;
    std::vector<unsigned char> received;
    std::vector<unsigned char> reply;
    std::size_t replied = 0;

    void reset() { *this = Model{}; }
};

// A space and the byte's two hex digits.
inline std::string hex_byte(unsigned char byte) {
    char text[4];
    std::snprintf(text, sizeof text, " %02X", byte);
    return text;
}

// One line per call: "listen 8 15", "talk 8 15", "unlisten", "untalk",
// "read 3", "pp_read", and for writes "write M-W 00 05 20" (a memory command:
// its letters and the remaining bytes in hex) or "write 32" (anything else:
// its length).

inline std::string describe(const Call &call) {
    switch (call.operation) {
    case Operation::listen:
        return "listen " + std::to_string(call.device) + " " + std::to_string(call.secondary);
    case Operation::talk:
        return "talk " + std::to_string(call.device) + " " + std::to_string(call.secondary);
    case Operation::unlisten:
        return "unlisten";
    case Operation::untalk:
        return "untalk";
    case Operation::raw_read:
        return "read " + std::to_string(call.length);
    case Operation::pp_read:
        return "pp_read";
    case Operation::raw_write:
    case Operation::count:
        break;
    }
    const auto &bytes = call.bytes;
    if ((bytes.size() == 6 || bytes.size() == 7) && bytes[0] == 'M' && bytes[1] == '-') {
        std::string text = "write M-";
        text += static_cast<char>(bytes[2]);
        for (std::size_t i = 3; i < bytes.size(); ++i) {
            text += hex_byte(bytes[i]);
        }
        return text;
    }
    return "write " + std::to_string(call.length);
}

inline std::vector<std::string> describe(const std::vector<Call> &calls) {
    std::vector<std::string> lines;
    for (const Call &call : calls) {
        lines.push_back(describe(call));
    }
    return lines;
}

} // namespace drive_model

extern "C" __attribute__((visibility("default"))) drive_model::Model *drive_model_state(void);

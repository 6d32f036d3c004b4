/*
 * Answers the plugin's bus calls from one global model instead of hardware. Bus transfers and
 * parallel port reads go through perform, which logs them and lets a scripted fault replace their
 * work. A command travels in order: listen empties the receive buffer, raw_write appends to it and
 * unlisten executes it; a memory read then leaves a reply that raw_read hands out after talk.
 * Driver open and close do not touch the model, so its state carries over from one opening to the
 * next.
 */
#include "drive_model.h"

#include <algorithm>
#include <cstring>

#include "vestrik_plugin.h"

struct cbm_handle_s {
    int unused;
};

namespace drive_model {
namespace {

Model model;
cbm_handle_s the_handle{};

const Fault *fault_for(Operation operation) {
    // The count advances whether or not a fault matches, so faults are placed by absolute call
    // number.
    const std::size_t number = model.made[static_cast<std::size_t>(operation)]++;
    for (const Fault &fault : model.faults) {
        // Subtracting after the lower bound check avoids first + count, which would wrap when
        // count is forever. With first 2 and count 3, calls 2, 3 and 4 match; the earliest
        // matching entry in the list wins.
        if (fault.operation == operation && number >= fault.first &&
            number - fault.first < fault.count) {
            return &fault;
        }
    }
    return nullptr;
}

// Records the call; runs work unless a fault takes its place.
template <typename Work>
int perform(Call call, Work &&work) {
    const Fault *fault = fault_for(call.operation);
    // A faulted call skips work altogether, so the bus state stays as it was: a failed listen
    // neither sets listening nor empties received.
    call.result = fault != nullptr ? fault->value : work();
    call.when = std::chrono::steady_clock::now();
    model.calls.push_back(std::move(call));
    // The call was moved into the log, so its result is read back from there.
    return model.calls.back().result;
}

Call addressing(Operation operation, unsigned char device, unsigned char secondary) {
    Call call{operation};
    call.device = device;
    call.secondary = secondary;
    return call;
}

unsigned address_of(const std::vector<unsigned char> &command) {
    // Low byte first: 00 05 gives 0x0500. The caller must have checked that five bytes are
    // present.
    return command[3] | (command[4] << 8);
}

// The drive runs what it received when it is told to stop listening.
void execute(const std::vector<unsigned char> &command) {
    if (command.size() < 6 || command[0] != 'M' || command[1] != '-') {
        return;
    }
    const unsigned address = address_of(command);
    if (command[2] == 'W') {
        const std::size_t count = command[5];
        // A write with fewer data bytes than its count says is dropped whole; surplus bytes are
        // ignored.
        if (command.size() >= 6 + count) {
            for (std::size_t i = 0; i < count; ++i) {
                model.memory[(address + i) & 0xFFFFU] = command[6 + i];
            }
        }
    } else if (command[2] == 'R') {
        // One byte cannot hold 256, so a count of 0 stands for it.
        const std::size_t count = command[5] == 0 ? 256 : command[5];
        model.reply.clear();
        for (std::size_t i = 0; i < count; ++i) {
            model.reply.push_back(model.memory[(address + i) & 0xFFFFU]);
        }
        model.reply.push_back('\r');
        model.replied = 0;
    }
}

} // namespace

} // namespace drive_model

using drive_model::Call;
using drive_model::model;
using drive_model::Operation;
using drive_model::perform;

drive_model::Model *drive_model_state(void) { return &model; }

extern "C" {

const char *vestrik_plugin_get_driver_name(const char *) { return "drive model"; }

int vestrik_plugin_driver_open(cbm_handle *handle, const char *) {
    *handle = &drive_model::the_handle;
    return 0;
}

void vestrik_plugin_driver_close(cbm_handle) {}

int vestrik_plugin_raw_write(cbm_handle, const void *bytes, size_t length) {
    const auto *first = static_cast<const unsigned char *>(bytes);
    Call call{Operation::raw_write};
    call.length = length;
    call.bytes.assign(first, first + length);
    return perform(std::move(call), [&] {
        if (model.listening) {
            model.received.insert(model.received.end(), first, first + length);
        }
        return static_cast<int>(length);
    });
}

int vestrik_plugin_raw_read(cbm_handle, void *buffer, size_t length) {
    Call call{Operation::raw_read};
    call.length = length;
    return perform(std::move(call), [&] {
        if (!model.talking) {
            return -1;
        }
        // A 3-byte M-R leaves 4 bytes with the carriage return, so reads of 3 give 3, then 1, then
        // 0. The position survives untalk, so a later talk continues the same reply.
        const std::size_t count = std::min(length, model.reply.size() - model.replied);
        std::memcpy(buffer, model.reply.data() + model.replied, count);
        model.replied += count;
        return static_cast<int>(count);
    });
}

int vestrik_plugin_open(cbm_handle, unsigned char, unsigned char, const void *, size_t) {
    return -1;
}

int vestrik_plugin_close(cbm_handle, unsigned char, unsigned char) { return 0; }

int vestrik_plugin_listen(cbm_handle, unsigned char device, unsigned char secondary) {
    return perform(drive_model::addressing(Operation::listen, device, secondary), [] {
        model.listening = true;
        model.talking = false;
        model.received.clear();
        return 0;
    });
}

int vestrik_plugin_talk(cbm_handle, unsigned char device, unsigned char secondary) {
    return perform(drive_model::addressing(Operation::talk, device, secondary), [] {
        model.talking = true;
        model.listening = false;
        return 0;
    });
}

int vestrik_plugin_unlisten(cbm_handle) {
    return perform(Call{Operation::unlisten}, [] {
        if (model.listening) {
            // Executed only while listening, so a second unlisten does not repeat the command even
            // though received is still filled.
            drive_model::execute(model.received);
        }
        model.listening = false;
        return 0;
    });
}

int vestrik_plugin_untalk(cbm_handle) {
    return perform(Call{Operation::untalk}, [] {
        model.talking = false;
        return 0;
    });
}

int vestrik_plugin_get_eoi(cbm_handle) { return 0; }
int vestrik_plugin_clear_eoi(cbm_handle) { return 0; }
int vestrik_plugin_reset(cbm_handle) { return 0; }
int vestrik_plugin_iec_poll(cbm_handle) { return 0; }
int vestrik_plugin_iec_setrelease(cbm_handle, int, int) { return 0; }
int vestrik_plugin_iec_wait(cbm_handle, int, int) { return 0; }

#ifndef DRIVE_MODEL_WITHOUT_PARALLEL_PORT
unsigned char vestrik_plugin_pp_read(cbm_handle) {
    // A fault value is narrowed to a byte here, so the default -1 reads as 0xFF.
    return static_cast<unsigned char>(perform(Call{Operation::pp_read}, [] {
        const bool driven = model.cable && model.memory[(model.port + 2) & 0xFFFFU] == 0xFF;
        return static_cast<int>(driven ? model.memory[model.port & 0xFFFFU] : model.idle);
    }));
}

void vestrik_plugin_pp_write(cbm_handle, unsigned char) {}
#endif

} // extern "C"

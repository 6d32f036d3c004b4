// One complete exchange on the drive's command channel per operation.
#include "bus/command_channel.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "bus/bus.h"
#include "bus/bus_error.h"
#include "plugin/plugin_information.h"

namespace vestrik::bus {
namespace {

// What the status buffer holds when the drive gave no status.
constexpr const char *no_talk_status = "99, DRIVER ERROR,00,00\r";
constexpr const char *failed_read_status = "99, DRIVER ERROR,01,00\r";

// The text cut to the first length - 1 bytes, the rest of them zero; the
// caller has already terminated the buffer at length - 1.
void store_status(char *buffer, std::size_t length, const char *text) noexcept {
    std::strncpy(buffer, text, length - 1);
}

std::size_t text_length(const void *text, std::size_t length) noexcept {
    return length != 0 ? length : std::strlen(static_cast<const char *>(text));
}

// 1 when the write took a different number of bytes than asked, else 0.
int short_write(int written, std::size_t length) noexcept {
    return static_cast<long long>(written) != static_cast<long long>(length) ? 1 : 0;
}

// Ends a transfer to a listener: after a failed one, the failure's reason
// is what the UNLISTEN leaves to be read.
//
// A driver may hold the last byte back until the UNLISTEN, to send it marked
// as the last: a failed UNLISTEN can then mean the text never arrived whole,
// and the drive may act on what it got. So a failed UNLISTEN whose driver
// says why (its bus-error extension names a reason) fails the transfer as a
// short write does; a driver that gives no reason keeps the old rule, that a
// failed UNLISTEN is not reported.
int finish_listening(cbm_handle handle, int failed) noexcept {
    std::optional<StepReason> step;
    if (failed != 0) {
        step.emplace(handle);
    }
    if (unlisten(handle) != 0 && failed == 0) {
        const StepReason ended(handle);
        if (ended.code() != VESTRIK_BUS_OK && ended.code() != VESTRIK_BUS_UNKNOWN) {
            return 1;
        }
    }
    return failed;
}

} // namespace

int exec_command(cbm_handle handle, unsigned char device, const void *command,
                 std::size_t length) noexcept {
    if (command == nullptr) {
        return -1;
    }
    if (const int refused = listen(handle, device, command_channel); refused != 0) {
        return refused;
    }
    length = text_length(command, length);
    return finish_listening(handle, short_write(raw_write(handle, command, length), length));
}

int device_status(cbm_handle handle, unsigned char device, void *buffer,
                  std::size_t length) noexcept {
    if (buffer == nullptr || length == 0) {
        return 99;
    }
    auto *text = static_cast<char *>(buffer);
    text[length - 1] = '\0';
    // No room for a single status byte: an empty text, and nothing to ask.
    if (length == 1) {
        return 0;
    }
    store_status(text, length, no_talk_status);
    if (!plugin::bound()) {
        return -1;
    }
    if (talk(handle, device, command_channel) == 0) {
        // A negative count is a failed read, however large the buffer.
        const int read = raw_read(handle, text, length - 2);
        if (read >= 0 && static_cast<std::size_t>(read) < length - 1) {
            text[read] = '\0';
            (void)untalk(handle);
        } else {
            store_status(text, length, failed_read_status);
            const StepReason failed(handle);
            (void)untalk(handle);
        }
    }
    return std::atoi(text);
}

int open_file(cbm_handle handle, unsigned char device, unsigned char secondary, const void *name,
              std::size_t length) noexcept {
    if (plugin_open(handle, device, secondary, name, length) != 0) {
        return -1;
    }
    if (name == nullptr) {
        return 0;
    }
    length = text_length(name, length);
    if (length == 0) {
        (void)unlisten(handle);
        return 0;
    }
    return finish_listening(handle, short_write(raw_write(handle, name, length), length));
}

} // namespace vestrik::bus

extern "C" {

int cbm_exec_command(cbm_handle handle, unsigned char device, const void *command,
                     size_t length) {
    return vestrik::bus::exec_command(handle, device, command, length);
}

int cbm_device_status(cbm_handle handle, unsigned char device, void *buffer, size_t length) {
    return vestrik::bus::device_status(handle, device, buffer, length);
}

int cbm_open(cbm_handle handle, unsigned char device, unsigned char secondary, const void *name,
             size_t length) {
    return vestrik::bus::open_file(handle, device, secondary, name, length);
}

} // extern "C"

// Why a bus call failed: the driver's own reason where it has the
// extension, else the library's answer that it cannot say.
#include <array>
#include <cstring>

#include "plugin/plugin_information.h"
#include "vestrik.h"

namespace vestrik::bus {
namespace {

using plugin::Slot;

// Indexed by code.
constexpr std::array<const char *, 10> standard_texts{
    "nothing failed",
    "the bus call failed; the driver does not say why",
    "no device answered",
    "the host missed a bus deadline",
    "the device did not acknowledge",
    "the talker stopped in the middle of a transfer",
    "a bus line stays asserted",
    "the device took longer than the deadline",
    "the adapter failed",
    "interrupted on request",
};
constexpr const char *unknown_code_text = "the driver gave a reason this library does not know";

// Room the driver always gets, whatever the caller asked for: a driver
// then never sees a null or tiny buffer, and the library sees whether it
// left the text empty.
constexpr std::size_t reason_room = 256;

const char *standard_text(int code) noexcept {
    if (code >= 0 && static_cast<std::size_t>(code) < standard_texts.size()) {
        return standard_texts[static_cast<std::size_t>(code)];
    }
    return unknown_code_text;
}

void copy_cut(const char *from, char *text, std::size_t size) noexcept {
    if (text == nullptr || size == 0) {
        return;
    }
    const std::size_t length = strnlen(from, size - 1);
    std::memcpy(text, from, length);
    text[length] = '\0';
}

int bus_error(cbm_handle handle, char *text, std::size_t size) noexcept {
    char reason[reason_room] = {};
    int code = VESTRIK_BUS_UNKNOWN;
    if (const auto entry = plugin::entry<Slot::bus_error>(); entry != nullptr) {
        code = entry(handle, reason, sizeof reason);
        reason[sizeof reason - 1] = '\0';
    }
    copy_cut(reason[0] != '\0' ? reason : standard_text(code), text, size);
    return code;
}

} // namespace
} // namespace vestrik::bus

extern "C" {

int vestrik_bus_error(cbm_handle handle, char *text, size_t size) {
    return vestrik::bus::bus_error(handle, text, size);
}

const char *vestrik_bus_error_text(int code) { return vestrik::bus::standard_text(code); }

} // extern "C"

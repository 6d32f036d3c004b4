// Why a bus call failed: the driver's own reason where it has the
// extension, else the library's answer that it cannot say.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "bus/bus_error.h"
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

// The reason of a compound call's step that failed, kept while the call
// cleans up after it: an UNTALK to a drive that stopped fails too, and its
// "no device answered" would otherwise stand in for what happened.
struct KeptReason {
    cbm_handle handle = nullptr;
    int code = VESTRIK_BUS_OK;
    char text[reason_room] = {};
};
std::mutex kept_guard;
KeptReason kept;
std::atomic<bool> any_kept{false}; // spares the lock on every reading of the reason

// The kept reason of the handle, taken, when the driver has none of its own
// to give (code is its answer): a reason the driver has is a later failure,
// which replaces the kept one.
int with_kept(cbm_handle handle, int code, char *reason) noexcept {
    if (!any_kept.load(std::memory_order_acquire)) {
        return code;
    }
    std::lock_guard<std::mutex> hold(kept_guard);
    if (kept.handle != handle) {
        return code;
    }
    if (code == VESTRIK_BUS_OK) {
        code = kept.code;
        std::memcpy(reason, kept.text, reason_room);
    }
    kept = KeptReason{};
    any_kept.store(false, std::memory_order_release);
    return code;
}

} // namespace

static_assert(sizeof(KeptReason::text) == reason_room);

StepReason::StepReason(cbm_handle handle) noexcept : handle_(handle) {
    if (const auto entry = plugin::entry<Slot::bus_error>(); entry != nullptr) {
        code_ = entry(handle, text_, sizeof text_);
        text_[sizeof text_ - 1] = '\0';
    }
}

StepReason::~StepReason() {
    const auto entry = plugin::entry<Slot::bus_error>();
    if (entry == nullptr || code_ == VESTRIK_BUS_OK) {
        return; // the step gave no reason: the clean-up's, if any, is all there is
    }
    // What the clean-up failed with follows from the step's failure.
    char ignored[reason_room];
    (void)entry(handle_, ignored, sizeof ignored);
    std::lock_guard<std::mutex> hold(kept_guard);
    kept.handle = handle_;
    kept.code = code_;
    std::memcpy(kept.text, text_, sizeof kept.text);
    any_kept.store(true, std::memory_order_release);
}

void forget_kept_reason(cbm_handle handle) noexcept {
    if (!any_kept.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> hold(kept_guard);
    if (kept.handle == handle) {
        kept = KeptReason{};
        any_kept.store(false, std::memory_order_release);
    }
}

namespace {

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
        code = with_kept(handle, entry(handle, reason, sizeof reason), reason);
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

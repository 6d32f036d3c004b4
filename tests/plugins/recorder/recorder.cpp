// The recording test plugin. Which entry points it exports is chosen when it
// is built (see CMakeLists.txt), so one source gives every variant.
#include "recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct State {
    std::vector<std::string> calls;
    struct Queued {
        int result;
        int code; // the reason a failure records; 0 for none
        std::string text;
    };
    std::map<std::string, std::deque<Queued>> queued;
    // The reason bus_error hands out next.
    int reason = 0;
    std::string reason_text;
    vestrik_plugin_notice_t notice = nullptr;
    std::map<std::string, int> standing;
    std::deque<std::vector<unsigned char>> reads;
    std::optional<std::string> driver_name{"recorder"};
    recorder_hook hook = nullptr;
    void *hook_context = nullptr;
};

// Built on first use, so that another source of the same plugin may install
// a hook from its own static initializer.
State &state() {
    static State instance;
    return instance;
}

struct HandleObject {
    int unused;
} handle_object;

cbm_handle own_handle() { return reinterpret_cast<cbm_handle>(&handle_object); }

// ---- rendering -----------------------------------------------------------

struct Quoted {
    std::string text;
};

Quoted quoted(const void *bytes, std::size_t length) {
    if (bytes == nullptr) {
        return {"NULL"};
    }
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<const unsigned char *>(bytes)[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        }
    }
    return {text + "\""};
}

Quoted quoted(const char *text) {
    return text == nullptr ? Quoted{"NULL"} : quoted(text, std::strlen(text));
}

// An int argument passed by address: its value, or NULL.
Quoted pointed(const int *value) {
    return value == nullptr ? Quoted{"NULL"} : Quoted{"*" + std::to_string(*value)};
}

Quoted present(const void *buffer) { return {buffer == nullptr ? "NULL" : "buffer"}; }

std::string piece(const Quoted &value) { return value.text; }
template <typename Number>
std::string piece(Number value) {
    return std::to_string(static_cast<long long>(value));
}

template <typename... Arguments>
std::string render(const recorder_call &call, const Arguments &...arguments) {
    std::string text = call.entry;
    text += '(';
    bool first = true;
    ((text += (first ? "" : ","), text += piece(arguments), first = false), ...);
    return text + ')';
}

// ---- answering -----------------------------------------------------------

// Records the call (marked "?" when it carries a handle other than the one
// driver_open stored) and works out its answer.
int answer(recorder_call &call, const std::string &rendered, int fallback,
           bool carries_handle = true) {
    State &s = state();
    s.calls.push_back((carries_handle && call.handle != own_handle() ? "?" : "") + rendered);
    int result = fallback;
    if (auto queue = s.queued.find(call.entry); queue != s.queued.end() && !queue->second.empty()) {
        const State::Queued &next = queue->second.front();
        result = next.result;
        if (next.code != 0) {
            s.reason = next.code;
            s.reason_text = next.text;
        }
        queue->second.pop_front();
        call.scripted = 1;
    } else if (auto standing = s.standing.find(call.entry); standing != s.standing.end()) {
        result = standing->second;
        call.scripted = 1;
    }
    if (s.hook != nullptr) {
        s.hook(s.hook_context, &call, &result);
    }
    return result;
}

recorder_call make_call(const char *entry, cbm_handle handle) {
    recorder_call call{};
    call.entry = entry;
    call.handle = handle;
    return call;
}

int handle_only(const char *entry, cbm_handle handle) {
    recorder_call call = make_call(entry, handle);
    return answer(call, render(call), 0);
}

int device_call(const char *entry, cbm_handle handle, unsigned char device,
                unsigned char secondary) {
    recorder_call call = make_call(entry, handle);
    call.device = device;
    call.secondary = secondary;
    return answer(call, render(call, device, secondary), 0);
}

[[maybe_unused]] void byte_call(const char *entry, cbm_handle handle, unsigned char byte) {
    recorder_call call = make_call(entry, handle);
    call.byte = byte;
    (void)answer(call, render(call, byte), 0);
}

[[maybe_unused]] unsigned char byte_read(const char *entry, cbm_handle handle) {
    return static_cast<unsigned char>(handle_only(entry, handle));
}

[[maybe_unused]] int mask_call(const char *entry, cbm_handle handle, int mask) {
    recorder_call call = make_call(entry, handle);
    call.mask = mask;
    return answer(call, render(call, mask), 0);
}

[[maybe_unused]] int track_read(const char *entry, cbm_handle handle, unsigned char *buffer,
                                unsigned int length) {
    recorder_call call = make_call(entry, handle);
    call.buffer = buffer;
    call.length = length;
    return answer(call, render(call, present(buffer), length), 0);
}

[[maybe_unused]] int track_write(const char *entry, cbm_handle handle, unsigned char *buffer,
                                 unsigned int length) {
    recorder_call call = make_call(entry, handle);
    call.bytes = buffer;
    call.length = length;
    return answer(call, render(call, quoted(buffer, length), length), 0);
}

[[maybe_unused]] int tape_status(const char *entry, cbm_handle handle, int *status) {
    recorder_call call = make_call(entry, handle);
    call.status = status;
    return answer(call, render(call, pointed(status)), 0);
}

[[maybe_unused]] int tape_transfer(const char *entry, cbm_handle handle, unsigned char *buffer,
                                   unsigned int length, int *status, int *count) {
    recorder_call call = make_call(entry, handle);
    call.buffer = buffer;
    call.length = length;
    call.status = status;
    call.count = count;
    return answer(call, render(call, present(buffer), length, pointed(status), pointed(count)),
                  0);
}

// ---- the control interface ------------------------------------------------

void control_reset() {
    State &s = state();
    s.calls.clear();
    s.queued.clear();
    s.standing.clear();
    s.reads.clear();
    s.driver_name = "recorder";
    s.reason = 0;
    s.reason_text.clear();
}

std::size_t control_call_count() { return state().calls.size(); }

const char *control_call(std::size_t index) {
    const State &s = state();
    return index < s.calls.size() ? s.calls[index].c_str() : nullptr;
}

void control_clear_calls() { state().calls.clear(); }

void control_queue_result(const char *entry, int result) {
    state().queued[entry].push_back({result, 0, {}});
}

void control_queue_failure(const char *entry, int result, int code, const char *text) {
    state().queued[entry].push_back({result, code, text != nullptr ? text : ""});
}

int control_notice(int kind, const char *text) {
    const vestrik_plugin_notice_t notice = state().notice;
    return notice != nullptr ? notice(kind, text) : -1;
}

void control_set_result(const char *entry, int result) { state().standing[entry] = result; }

void control_queue_read(const void *bytes, std::size_t length) {
    const auto *first = static_cast<const unsigned char *>(bytes);
    state().reads.emplace_back(first, first + length);
}

void control_set_driver_name(const char *text) {
    state().driver_name = text != nullptr ? std::optional<std::string>{text} : std::nullopt;
}

void control_set_hook(recorder_hook hook, void *context) {
    state().hook = hook;
    state().hook_context = context;
}

constexpr recorder_api api{
    control_reset,      control_call_count,      control_call,
    control_clear_calls, control_queue_result,   control_set_result,
    control_queue_read, control_set_driver_name, control_set_hook,
    own_handle,         control_queue_failure,   control_notice,
};

} // namespace

extern "C" {

const recorder_api *recorder_control(void) { return &api; }

// ---- lifecycle -------------------------------------------------------------

#ifdef RECORDER_OPTIONAL
#ifndef RECORDER_INIT_RESULT
#define RECORDER_INIT_RESULT 0
#endif
int vestrik_plugin_init(void) {
    recorder_call call = make_call("init", nullptr);
    return answer(call, "init()", RECORDER_INIT_RESULT, false);
}

int vestrik_plugin_uninit(void) {
    recorder_call call = make_call("uninit", nullptr);
    return answer(call, "uninit()", 0, false);
}
#endif

const char *vestrik_plugin_get_driver_name(const char *port) {
    recorder_call call = make_call("get_driver_name", nullptr);
    call.port = port;
    (void)answer(call, render(call, quoted(port)), 0, false);
    const State &s = state();
    return s.driver_name ? s.driver_name->c_str() : nullptr;
}

int vestrik_plugin_driver_open(cbm_handle *handle, const char *port) {
    recorder_call call = make_call("driver_open", nullptr);
    call.port = port;
    const int result = answer(call, render(call, quoted(port)), 0, false);
    if (result == 0 && handle != nullptr) {
        *handle = own_handle();
    }
    return result;
}

void vestrik_plugin_driver_close(cbm_handle handle) { (void)handle_only("driver_close", handle); }

#ifdef RECORDER_OPTIONAL
void vestrik_plugin_lock(cbm_handle handle) { (void)handle_only("lock", handle); }
void vestrik_plugin_unlock(cbm_handle handle) { (void)handle_only("unlock", handle); }
#endif

// ---- vestrik extensions ------------------------------------------------------

#ifdef RECORDER_EXTENSIONS
int vestrik_plugin_bus_error(cbm_handle handle, char *text, size_t size) {
    recorder_call call = make_call("bus_error", handle);
    call.buffer = reinterpret_cast<unsigned char *>(text);
    call.length = size;
    State &s = state();
    const int reason = s.reason;
    const std::string reason_text = s.reason_text;
    s.reason = 0;
    s.reason_text.clear();
    const int result = answer(call, render(call, size), reason);
    if (text != nullptr && size > 0) {
        std::snprintf(text, size, "%s", reason_text.c_str());
    }
    return result;
}

void vestrik_plugin_set_notice(vestrik_plugin_notice_t notice) {
    recorder_call call = make_call("set_notice", nullptr);
    state().notice = notice;
    (void)answer(call, render(call, Quoted{notice != nullptr ? "forwarder" : "NULL"}), 0, false);
}
#endif

// ---- serial bus --------------------------------------------------------------

int vestrik_plugin_raw_write(cbm_handle handle, const void *bytes, size_t length) {
    recorder_call call = make_call("raw_write", handle);
    call.bytes = static_cast<const unsigned char *>(bytes);
    call.length = length;
    return answer(call, render(call, quoted(bytes, length), length), static_cast<int>(length));
}

int vestrik_plugin_raw_read(cbm_handle handle, void *buffer, size_t length) {
    recorder_call call = make_call("raw_read", handle);
    call.buffer = static_cast<unsigned char *>(buffer);
    call.length = length;
    std::size_t copied = 0;
    if (State &s = state(); !s.reads.empty()) {
        const std::vector<unsigned char> &chunk = s.reads.front();
        copied = std::min(chunk.size(), length);
        if (copied > 0) {
            std::memcpy(buffer, chunk.data(), copied);
        }
        s.reads.pop_front();
    }
    return answer(call, render(call, length), static_cast<int>(copied));
}

int vestrik_plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary,
                        const void *name, size_t length) {
    recorder_call call = make_call("open", handle);
    call.device = device;
    call.secondary = secondary;
    call.bytes = static_cast<const unsigned char *>(name);
    call.length = length;
    // The name as the library gave it: length 0 stands for its string length.
    const std::size_t shown =
        name != nullptr && length == 0 ? std::strlen(static_cast<const char *>(name)) : length;
    return answer(call, render(call, device, secondary, quoted(name, shown), length), 0);
}

int vestrik_plugin_close(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return device_call("close", handle, device, secondary);
}
int vestrik_plugin_listen(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return device_call("listen", handle, device, secondary);
}
int vestrik_plugin_talk(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return device_call("talk", handle, device, secondary);
}
int vestrik_plugin_unlisten(cbm_handle handle) { return handle_only("unlisten", handle); }
int vestrik_plugin_untalk(cbm_handle handle) { return handle_only("untalk", handle); }
int vestrik_plugin_get_eoi(cbm_handle handle) { return handle_only("get_eoi", handle); }
int vestrik_plugin_clear_eoi(cbm_handle handle) { return handle_only("clear_eoi", handle); }
int vestrik_plugin_reset(cbm_handle handle) { return handle_only("reset", handle); }

// ---- bus lines ---------------------------------------------------------------

int vestrik_plugin_iec_poll(cbm_handle handle) { return handle_only("iec_poll", handle); }

#ifdef RECORDER_OPTIONAL
int vestrik_plugin_iec_set(cbm_handle handle, int mask) {
    return mask_call("iec_set", handle, mask);
}
int vestrik_plugin_iec_release(cbm_handle handle, int mask) {
    return mask_call("iec_release", handle, mask);
}
#endif

int vestrik_plugin_iec_setrelease(cbm_handle handle, int set, int release) {
    recorder_call call = make_call("iec_setrelease", handle);
    call.set = set;
    call.release = release;
    return answer(call, render(call, set, release), 0);
}

#ifndef RECORDER_WITHOUT_IEC_WAIT
int vestrik_plugin_iec_wait(cbm_handle handle, int line, int state) {
    recorder_call call = make_call("iec_wait", handle);
    call.mask = line;
    call.state = state;
    return answer(call, render(call, line, state), 0);
}
#endif

// ---- parallel port and parallel burst ----------------------------------------

#ifdef RECORDER_PARALLEL
unsigned char vestrik_plugin_pp_read(cbm_handle handle) { return byte_read("pp_read", handle); }
void vestrik_plugin_pp_write(cbm_handle handle, unsigned char byte) {
    byte_call("pp_write", handle, byte);
}
unsigned char vestrik_plugin_parallel_burst_read(cbm_handle handle) {
    return byte_read("parallel_burst_read", handle);
}
void vestrik_plugin_parallel_burst_write(cbm_handle handle, unsigned char byte) {
    byte_call("parallel_burst_write", handle, byte);
}
int vestrik_plugin_parallel_burst_read_track(cbm_handle handle, unsigned char *buffer,
                                             unsigned int length) {
    return track_read("parallel_burst_read_track", handle, buffer, length);
}
int vestrik_plugin_parallel_burst_write_track(cbm_handle handle, unsigned char *buffer,
                                              unsigned int length) {
    return track_write("parallel_burst_write_track", handle, buffer, length);
}
#endif

// ---- SRQ burst -----------------------------------------------------------------

#ifdef RECORDER_SRQ
unsigned char vestrik_plugin_srq_burst_read(cbm_handle handle) {
    return byte_read("srq_burst_read", handle);
}
void vestrik_plugin_srq_burst_write(cbm_handle handle, unsigned char byte) {
    byte_call("srq_burst_write", handle, byte);
}
int vestrik_plugin_srq_burst_read_track(cbm_handle handle, unsigned char *buffer,
                                        unsigned int length) {
    return track_read("srq_burst_read_track", handle, buffer, length);
}
int vestrik_plugin_srq_burst_write_track(cbm_handle handle, unsigned char *buffer,
                                         unsigned int length) {
    return track_write("srq_burst_write_track", handle, buffer, length);
}
#endif

// ---- tape ----------------------------------------------------------------------

#ifdef RECORDER_TAPE
int vestrik_plugin_tap_prepare_capture(cbm_handle handle, int *status) {
    return tape_status("tap_prepare_capture", handle, status);
}
int vestrik_plugin_tap_prepare_write(cbm_handle handle, int *status) {
    return tape_status("tap_prepare_write", handle, status);
}
int vestrik_plugin_tap_get_sense(cbm_handle handle, int *status) {
    return tape_status("tap_get_sense", handle, status);
}
int vestrik_plugin_tap_wait_for_stop_sense(cbm_handle handle, int *status) {
    return tape_status("tap_wait_for_stop_sense", handle, status);
}
int vestrik_plugin_tap_wait_for_play_sense(cbm_handle handle, int *status) {
    return tape_status("tap_wait_for_play_sense", handle, status);
}
int vestrik_plugin_tap_motor_on(cbm_handle handle, int *status) {
    return tape_status("tap_motor_on", handle, status);
}
int vestrik_plugin_tap_motor_off(cbm_handle handle, int *status) {
    return tape_status("tap_motor_off", handle, status);
}
int vestrik_plugin_tap_start_capture(cbm_handle handle, unsigned char *buffer,
                                     unsigned int length, int *status, int *count) {
    return tape_transfer("tap_start_capture", handle, buffer, length, status, count);
}
int vestrik_plugin_tap_start_write(cbm_handle handle, unsigned char *buffer, unsigned int length,
                                   int *status, int *count) {
    return tape_transfer("tap_start_write", handle, buffer, length, status, count);
}
int vestrik_plugin_tap_get_ver(cbm_handle handle, int *status) {
    return tape_status("tap_get_ver", handle, status);
}
int vestrik_plugin_tap_download_config(cbm_handle handle, unsigned char *buffer,
                                       unsigned int length, int *status, int *count) {
    return tape_transfer("tap_download_config", handle, buffer, length, status, count);
}
int vestrik_plugin_tap_upload_config(cbm_handle handle, unsigned char *buffer,
                                     unsigned int length, int *status, int *count) {
    return tape_transfer("tap_upload_config", handle, buffer, length, status, count);
}
int vestrik_plugin_tap_break(cbm_handle handle) { return handle_only("tap_break", handle); }
#endif

} // extern "C"

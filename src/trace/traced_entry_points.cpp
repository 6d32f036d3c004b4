// A traced entry point for every slot, made from the slot's own type: it
// calls the plugin's entry point, then writes the call as one line.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "plugin/plugin_information.h"
#include "support/environment.h"
#include "trace/line.h"
#include "trace/sink.h"
#include "trace/trace.h"

namespace vestrik::trace {
namespace {

using plugin::EntryPoint;
using plugin::slot_count;

// The plugin's own entry points while the traced ones stand in the slots.
std::array<EntryPoint, slot_count> plugin_entries{};
// Names as they appear on the trace lines, indexed by slot. They point into the entry tables' own
// strings, and a slot that no table row names stays nullptr.
std::array<const char *, slot_count> slot_names{};

// Arguments one by one; the handle says nothing to a reader.
void describe_one(Line &, cbm_handle) {}
void describe_one(Line &, cbm_handle *) {}
void describe_one(Line &line, unsigned char value) { line.argument(value); }
void describe_one(Line &line, int value) { line.argument(value); }
void describe_one(Line &line, long long value) { line.argument(value); }
void describe_one(Line &line, const char *text) { line.argument(text); }
void describe_one(Line &line, int *status) { line.argument_out("status", status != nullptr ? *status : 0); }
// The library's notice forwarder: always the same, nothing to show.
void describe_one(Line &, vestrik_plugin_notice_t) {}

template <typename... Arguments> void describe(Line &line, Arguments... arguments) {
    (describe_one(line, arguments), ...);
}
// Where bytes go to the drive they are shown; where a buffer is filled,
// its length (what arrived shows with the result).
void describe(Line &line, cbm_handle, const void *bytes, std::size_t length) { line.argument_bytes(bytes, length); }
void describe(Line &line, cbm_handle, void *, std::size_t length) { line.argument(static_cast<long long>(length)); }
void describe(Line &line, cbm_handle, unsigned char device, unsigned char secondary, const void *name,
              std::size_t length) {
    line.argument(device);
    line.argument(secondary);
    line.argument_bytes(name, length);
}
void describe(Line &line, cbm_handle, char *, std::size_t size) { line.argument(static_cast<long long>(size)); }
void describe(Line &line, cbm_handle, unsigned char *, unsigned int length) { line.argument(length); }
void describe(Line &line, cbm_handle, const unsigned char *bytes, unsigned int length) {
    line.argument_bytes(bytes, length);
}
void describe(Line &line, cbm_handle, unsigned char *, unsigned int length, int *status, int *count) {
    line.argument(length);
    line.argument_out("status", status != nullptr ? *status : 0);
    line.argument_out("count", count != nullptr ? *count : 0);
}

void show_one(Line &line, int result) { line.result(result); }
void show_one(Line &line, long long result) { line.result(result); }
void show_one(Line &line, unsigned char result) { line.result_byte(result); }
void show_one(Line &line, const char *result) { line.result(result); }

template <typename Result, typename... Arguments> void show(Line &line, Result result, Arguments...) {
    show_one(line, result);
}
void show(Line &line, int result, cbm_handle, void *buffer, std::size_t) { line.result_bytes(result, buffer); }
// The reason a bus call failed: its code and the driver's text.
void show(Line &line, int result, cbm_handle, char *text, std::size_t size) { line.result_text(result, text, size); }

template <std::size_t Index, typename Result, typename... Arguments> Result traced(Arguments... arguments) {
    const auto entry = reinterpret_cast<Result (*)(Arguments...)>(plugin_entries[Index]);
    const auto start = std::chrono::steady_clock::now();
    const auto took = [&start] {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    // The plugin's errno is what its caller may look at, not the trace's.
    const auto write = [](Line &line, double microseconds) {
        const int saved = errno;
        write_line(line.finish(microseconds));
        errno = saved;
    };
    // The line is built after the call; when memory for it runs out the
    // trace misses the line, and the call's result stands.
    if constexpr (std::is_void_v<Result>) {
        entry(arguments...);
        const double microseconds = took();
        try {
            Line line(slot_names[Index]);
            describe(line, arguments...);
            line.end_arguments();
            write(line, microseconds);
        } catch (...) {
        }
    } else {
        const Result result = entry(arguments...);
        const double microseconds = took();
        try {
            Line line(slot_names[Index]);
            describe(line, arguments...);
            line.end_arguments();
            show(line, result, arguments...);
            write(line, microseconds);
        } catch (...) {
        }
        return result;
    }
}

// The parameter is unnamed because only its type matters: the result and argument types are
// deduced from it.
template <std::size_t Index, typename Result, typename... Arguments>
EntryPoint traced_for(Result (*)(Arguments...)) {
    return reinterpret_cast<EntryPoint>(&traced<Index, Result, Arguments...>);
}

template <std::size_t... Index> std::array<EntryPoint, slot_count> traced_table(std::index_sequence<Index...>) {
    return {traced_for<Index>(plugin::EntryType<static_cast<plugin::Slot>(Index)>{})...};
}

const std::array<EntryPoint, slot_count> traced_entries = traced_table(std::make_index_sequence<slot_count>{});

void name_slots() {
    for (const plugin::EntryRow &row : plugin::entry_rows) {
        slot_names[static_cast<std::size_t>(row.slot)] = row.name != nullptr ? row.short_name : nullptr;
    }
}

} // namespace

void wrap_when_requested(plugin::PluginInformation &information) noexcept {
    if (!open_sink(support::environment("VESTRIK_TRACE"))) {
        return;
    }
    name_slots();
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        plugin_entries[slot] = information.slots[slot];
        if (information.slots[slot] != nullptr && slot_names[slot] != nullptr) {
            information.slots[slot] = traced_entries[slot];
        }
    }
}

void notice(int kind, const char *text, int answer) noexcept {
    if (!sink_open()) {
        return;
    }
    try {
        Line line("notice");
        line.argument(kind);
        line.argument(text);
        line.end_arguments();
        line.result(answer);
        write_line(line.finish(0.0));
    } catch (...) { // out of memory for the line: the trace misses it
    }
}

void end() noexcept {
    close_sink();
    // This must wait until uninit has run, because a traced uninit looks up the plugin's own
    // address here. Afterwards the addresses would point into an unloaded library.
    plugin_entries = {};
}

} // namespace vestrik::trace

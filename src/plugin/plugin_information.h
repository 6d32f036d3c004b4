// The process-wide table of the bound plugin's entry points. Each slot holds
// the address of one entry point or is empty; the bus forwarders read their
// slot at every call, so a plugin bound later is used at once. Slots, their
// types and the names bound into them all come from the one list in
// plugin/entry_points.h.
#pragma once

#include <cstddef>
#include <iterator>

#include "plugin/entry_points.h"

namespace vestrik::plugin {

enum class Slot : std::size_t {
#define VESTRIK_SLOT(slot, type, need) slot,
    VESTRIK_PLUGIN_ENTRY_POINTS(VESTRIK_SLOT)
#undef VESTRIK_SLOT
        count
};

inline constexpr std::size_t slot_count = static_cast<std::size_t>(Slot::count);

// The entry point type of each slot.
template <Slot S> struct EntryTypeOf;
#define VESTRIK_SLOT_TYPE(slot, entry_type, need)                                                \
    template <> struct EntryTypeOf<Slot::slot> {                                                 \
        using type = entry_type;                                                                 \
    };
VESTRIK_PLUGIN_ENTRY_POINTS(VESTRIK_SLOT_TYPE)
#undef VESTRIK_SLOT_TYPE

template <Slot S> using EntryType = typename EntryTypeOf<S>::type;

enum class Need { required, optional, internal };

// One row per slot, in slot order: the exported name looked up for it
// (nullptr for internal slots) and the name without its prefix, as the
// trace writes it.
struct EntryRow {
    Slot slot;
    Need need;
    const char *name;
    const char *short_name;
};

inline constexpr const char *exported_name(const char *name, Need need) {
    return need == Need::internal ? nullptr : name;
}

inline constexpr EntryRow entry_rows[] = {
#define VESTRIK_SLOT_ROW(slot, type, need)                                                       \
    {Slot::slot, Need::need, exported_name("vestrik_plugin_" #slot, Need::need), #slot},
    VESTRIK_PLUGIN_ENTRY_POINTS(VESTRIK_SLOT_ROW)
#undef VESTRIK_SLOT_ROW
};
static_assert(std::size(entry_rows) == slot_count, "one row per slot");

// Slots store a generic function pointer; each is converted back to its own
// type (EntryType) before it is called.
using EntryPoint = void (*)();

struct PluginInformation {
    void *library;  // loader handle; nullptr while no plugin is bound
    EntryPoint slots[slot_count];
};

// Empty at load time (zero-initialized static storage).
extern PluginInformation bound_plugin;

inline bool bound() noexcept { return bound_plugin.library != nullptr; }

template <Slot S>
inline EntryType<S> entry() noexcept {
    return reinterpret_cast<EntryType<S>>(bound_plugin.slots[static_cast<std::size_t>(S)]);
}

} // namespace vestrik::plugin

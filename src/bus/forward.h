// The one forwarding rule of the bus layer: read the slot at the moment of
// the call; when it is filled call it with the arguments unchanged, else take
// the fallback. A fallback is a value, nothing (for void entry points), or a
// callable that receives the same arguments.
#pragma once

#include <type_traits>

#include "plugin/plugin_information.h"

namespace vestrik::bus {

// Fallback of void entry points.
struct Nothing {};
inline constexpr Nothing nothing{};

// Fallback of required entry points: their slot is empty only while no
// plugin is bound (a plugin lacking one is refused when it is loaded).
inline constexpr int unbound = -1;

template <plugin::Slot S, typename Fallback, typename... Arguments>
inline auto forward(Fallback fallback, cbm_handle handle, Arguments... arguments) {
    using Result = std::invoke_result_t<plugin::EntryType<S>, cbm_handle, Arguments...>;
    if (const auto entry_point = plugin::entry<S>(); entry_point != nullptr) [[likely]] {
        return entry_point(handle, arguments...);
    }
    if constexpr (std::is_same_v<Fallback, Nothing>) {
        static_assert(std::is_void_v<Result>, "only void entry points fall back to nothing");
        return;
    } else if constexpr (std::is_invocable_v<Fallback, cbm_handle, Arguments...>) {
        return static_cast<Result>(fallback(handle, arguments...));
    } else {
        return static_cast<Result>(fallback);
    }
}

} // namespace vestrik::bus

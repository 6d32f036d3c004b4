// The platform's dynamic loader, as the plugin host uses it.
#pragma once

namespace vestrik::plugin {

// Opens the library with immediate binding; nullptr for a nullptr path or a
// failed open, after writing the loader's error text and "\n" to stderr.
void *load(const char *path) noexcept;
// The loader's error text of the last failed load ("" after a good one).
const char *last_load_error() noexcept;
// The loader's symbol lookup; nullptr for a nullptr library or name.
void *get_address(void *library, const char *name) noexcept;
// The loader's close result; -1 for a nullptr library.
int unload(void *library) noexcept;

} // namespace vestrik::plugin

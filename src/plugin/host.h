// Binding and releasing the one driver plugin of the process.
#pragma once

namespace vestrik::plugin {

// Binds the plugin named plugin_name (nullptr: the configuration's default)
// unless one is bound already, in which case it succeeds at once whatever
// name is given. 0 when bound; 1 when the configuration, the plugin's
// "Active" value, its "location", its library or a required entry point
// fails; otherwise the refusing init's value. Every failure after loading
// has released the plugin again.
int initialize_plugin(const char *plugin_name) noexcept;

// Calls the plugin's uninit (when it has one), unloads it and empties the
// table. Does nothing while no plugin is bound.
void uninitialize_plugin() noexcept;

} // namespace vestrik::plugin

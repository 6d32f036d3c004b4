// Which exported plugin names fill which slots of Plugin_information, and in
// which order the tables are bound.
#pragma once

#include "plugin/plugin_information.h"

namespace vestrik::plugin {

// One row: the slot and the entry-point name looked up for it. A row whose
// name is nullptr ends its table.
struct EntryRow {
    Slot slot;
    const char *name;
};

enum PluginGroupKind {
    PLUGIN_GROUP_MANDATORY = 0,
    PLUGIN_GROUP_OPTIONAL = 1,
    PLUGIN_GROUP_FEATURE = 2,
};

// One row of read_pointer_group; a row whose table is nullptr ends it.
struct EntryGroup {
    const EntryRow *table;
    PluginGroupKind kind;
};

extern const EntryRow plugin_pointer_to_read_mandatory[];
extern const EntryRow plugin_pointer_to_read_optional[];
extern const EntryRow plugin_pointer_to_read_parallel_burst[];
extern const EntryRow plugin_pointer_to_read_pp_readwrite[];
extern const EntryRow plugin_pointer_to_read_srq_burst[];
extern const EntryRow plugin_pointer_to_read_tape[];

extern const EntryGroup read_pointer_group[];

} // namespace vestrik::plugin

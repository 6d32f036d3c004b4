// The exported configuration functions: thin C stubs over the store.
#include "configuration/configuration.h"
#include "support/guard.h"

namespace store = vestrik::configuration;
using vestrik::support::guard;

extern "C" {

// The result type is spelled out because a bare nullptr gives no char * to deduce.
char *configuration_get_default_filename(void) {
    return guard<char *>(nullptr, [] { return store::default_filename(); });
}

configuration_handle vestrik_configuration_open(const char *path) {
    return guard<configuration_handle>(nullptr, [&] { return store::open(path); });
}

configuration_handle vestrik_configuration_create(const char *path) {
    return guard<configuration_handle>(nullptr, [&] { return store::create(path); });
}

int vestrik_configuration_flush(configuration_handle handle) {
    return guard(1, [&] { return store::flush(handle); });
}

// The handle is gone even when the result is 1, so a caller that wants to retry a failed write
// must flush first.
int vestrik_configuration_close(configuration_handle handle) {
    return guard(1, [&] { return store::close(handle); });
}

// A key without a stored value gives 0 and an empty string, not 1.
int vestrik_configuration_get_data(configuration_handle handle, const char *section,
                                   const char *key, char **value) {
    return guard(1, [&] { return store::get_data(handle, section, key, value); });
}

// A null value is stored as "". Text that would not read back unchanged is refused with 1: "a#b"
// would return as "a" with the comment "#b".
int vestrik_configuration_set_data(configuration_handle handle, const char *section,
                                   const char *key, const char *value) {
    return guard(1, [&] { return store::set_data(handle, section, key, value); });
}

// Here 1 means that the callback stopped the walk, so the fallback is 0. The leading unnamed
// section is reported too, with a null name.
int vestrik_configuration_enum_sections(configuration_handle handle,
                                        vestrik_configuration_section_callback callback,
                                        void *context) {
    return guard(0, [&] { return store::enum_sections(handle, callback, context); });
}

// Comment and empty lines are reported as well, with the key "". An unknown section gives 0, like
// a finished walk.
int vestrik_configuration_enum_data(configuration_handle handle, const char *section,
                                    vestrik_configuration_entry_callback callback, void *context) {
    return guard(0, [&] { return store::enum_data(handle, section, callback, context); });
}

// Takes out the first match only; a later section of the same name is then the one lookups find.
int vestrik_configuration_section_remove(configuration_handle handle, const char *section) {
    return guard(1, [&] { return store::section_remove(handle, section); });
}

int vestrik_configuration_entry_remove(configuration_handle handle, const char *section,
                                       const char *key) {
    return guard(1, [&] { return store::entry_remove(handle, section, key); });
}

int vestrik_configuration_line_of(configuration_handle handle, const char *section,
                                  const char *key) {
    return guard(0, [&] { return store::line_of(handle, section, key); });
}

const char *vestrik_configuration_path(configuration_handle handle) {
    return handle != nullptr ? handle->path : nullptr;
}

} // extern "C"

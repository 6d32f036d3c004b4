#include "plugin/loader.h"

#include <cstdio>
#include <dlfcn.h>

#include "vestrik.h"

namespace vestrik::plugin {
namespace {

char load_error[512] = "";

} // namespace

const char *last_load_error() noexcept { return load_error; }

void *load(const char *path) noexcept {
    if (path == nullptr) {
        return nullptr;
    }
    // Failed lookups of optional entry points leave an error text behind;
    // drop it so that only this open's own error is reported.
    (void)dlerror();
    load_error[0] = '\0';
    void *library = dlopen(path, RTLD_NOW);
    if (const char *error = dlerror(); error != nullptr) {
        std::snprintf(load_error, sizeof load_error, "%s", error);
        std::fprintf(stderr, "%s\n", error);
    }
    return library;
}

void *get_address(void *library, const char *name) noexcept {
    // A null library would mean the loader's global scope, not a plugin.
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

int unload(void *library) noexcept {
    if (library == nullptr) {
        return -1;
    }
    return dlclose(library);
}

} // namespace vestrik::plugin

extern "C" {

void *plugin_load(const char *path) { return vestrik::plugin::load(path); }

void *plugin_get_address(void *library, const char *name) {
    return vestrik::plugin::get_address(library, name);
}

int plugin_unload(void *library) { return vestrik::plugin::unload(library); }

} // extern "C"

// The plugin's exported entry points, generated over the driver.
#include "driver.h"
#include "kit/entry_points.h"

using vestrik::vdrive::Driver;

VESTRIK_PLUGIN_KIT_ENTRY_POINTS(Driver)
VESTRIK_PLUGIN_KIT_PARALLEL_PORT(Driver)
VESTRIK_PLUGIN_KIT_BUS_ERROR(Driver)
VESTRIK_PLUGIN_KIT_NOTICES()

// Beyond the plugin contract, for soak tests and benchmarks that report
// their figures (found with cbm_get_plugin_function_address): failures the
// faults setting has injected, and bus operations the drive has seen.
extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_vdrive_faults_injected(cbm_handle handle) {
    const Driver *driver = vestrik::kit::driver_of<Driver>(handle);
    return driver ? driver->faults_injected() : 0;
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_vdrive_bus_calls(cbm_handle handle) {
    const Driver *driver = vestrik::kit::driver_of<Driver>(handle);
    return driver ? driver->bus_calls() : 0;
}

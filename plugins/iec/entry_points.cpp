// The plugin's exported entry points, generated over the driver, and the
// contract's optional extensions it has.
#include "driver.h"
#include "kit/entry_points.h"
#include "sim/backend.h"

using vestrik::iec::Driver;
using vestrik::kit::with_driver;

VESTRIK_PLUGIN_KIT_ENTRY_POINTS(Driver)
VESTRIK_PLUGIN_KIT_BUS_ERROR(Driver)
VESTRIK_PLUGIN_KIT_NOTICES()

// The vestrik extensions for programs that time the lines themselves: the
// clock of the lines (virtual time on the simulated bus) and a bounded wait
// that spins, as a transfer window needs.
extern "C" long long vestrik_plugin_iec_clock(cbm_handle handle) {
    return with_driver<Driver>(handle, 0LL, [](Driver &d) { return static_cast<long long>(d.lines().now()); });
}

extern "C" int vestrik_plugin_iec_wait_until(cbm_handle handle, int mask, int state, long long deadline) {
    return with_driver<Driver>(handle, -1, [&](Driver &d) {
        if (mask == 0)
            d.lines().hold(deadline, vestrik::iec::Pace::spin);
        else
            d.lines().wait(static_cast<unsigned>(mask), static_cast<unsigned>(state), deadline,
                           vestrik::iec::Pace::spin);
        return d.iec_poll();
    });
}

// Beyond the plugin contract, for tests and benchmarks (found with
// cbm_get_plugin_function_address): the clock of the lines (virtual time
// on the simulated bus), the last bus error in words, on the simulated bus
// the count of same-microsecond edges of two reacting parties (a modelling
// error), the data bytes moved over JiffyDOS and the ATN frames sent.
// For a line test (the tool's `vestrik lines`): nonzero makes the driver
// opens that follow take the lines as they are, without the check that an
// idle bus reads idle, which would refuse a miswired interface before its
// wires could be examined; 0 puts the check back.
extern "C" VESTRIK_PLUGIN_EXPORT void vestrik_iec_line_test(int on) { vestrik::iec::open_for_line_test = on != 0; }

// The wires the open lines reach, as a mask of the line bits (DATA 1, CLK 2,
// ATN 4, RESET 8, SRQ 16): lines=gpio without srq= has no SRQ.
extern "C" VESTRIK_PLUGIN_EXPORT unsigned vestrik_iec_wires(cbm_handle handle) {
    return with_driver<Driver>(handle, 0u, [](Driver &d) { return d.lines().wires(); });
}

extern "C" VESTRIK_PLUGIN_EXPORT long long vestrik_iec_clock_ns(cbm_handle handle) {
    return with_driver<Driver>(handle, 0LL, [](Driver &d) { return static_cast<long long>(d.lines().now()); });
}

extern "C" VESTRIK_PLUGIN_EXPORT const char *vestrik_iec_last_error(cbm_handle handle) {
    return with_driver<Driver, const char *>(handle, "",
                                             [](Driver &d) { return vestrik::iec::describe(d.session().last_error()); });
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_iec_collisions(cbm_handle handle) {
    return with_driver<Driver>(handle, 0ULL, [](Driver &d) -> unsigned long long {
        auto *sim = dynamic_cast<vestrik::iec::sim::SimBackend *>(&d.lines());
        return sim ? sim->bus().collisions() : 0;
    });
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_iec_jiffydos_bytes(cbm_handle handle) {
    return with_driver<Driver>(handle, 0ULL, [](Driver &d) -> unsigned long long { return d.engine().jiffy_bytes(); });
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_iec_frames(cbm_handle handle) {
    return with_driver<Driver>(handle, 0ULL, [](Driver &d) -> unsigned long long { return d.engine().frames(); });
}

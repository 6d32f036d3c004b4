// The plugin's exported entry points: thin stubs over Drive that let no
// exception reach the library.
#include <memory>
#include <string>

#include "bus_state.h"
#include "settings.h"
#include "vestrik_plugin.h"

namespace {

using vestrik::vdrive::Drive;

// Result is deduced from fallback alone, so whatever body returns is converted to that type.
// fallback is taken by value before body runs, which leaves nothing to compute once something has
// been thrown. The function is noexcept, so Result should be a type whose copy cannot throw; the
// callers here use integers and plain pointers.
template <typename Result, typename Body>
Result guarded(Result fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Undoes the cast in vestrik_plugin_driver_open and checks nothing: a null handle comes back as a
// null pointer, which the callers must expect.
Drive *drive_of(cbm_handle handle) { return reinterpret_cast<Drive *>(handle); }

// Runs body on the handle's drive; fallback for a missing handle or a throw.
template <typename Result, typename Body>
Result with_drive(cbm_handle handle, Result fallback, Body &&body) noexcept {
    // The null check comes before guarded, so body can take a reference and need not test for a
    // missing drive itself.
    Drive *drive = drive_of(handle);
    if (!drive)
        return fallback;
    return guarded(fallback, [&] { return body(*drive); });
}

// The driver name text must outlive the call; the library copies it at once.
std::string &name_text() {
    // One string serves the whole process, so a later call for the name overwrites the text an
    // earlier call returned.
    static std::string text;
    return text;
}

} // namespace

extern "C" {

// There is nothing to set up or tear down per process; the state of a drive begins in
// vestrik_plugin_driver_open.
int vestrik_plugin_init(void) { return 0; }
int vestrik_plugin_uninit(void) { return 0; }

// Builds a temporary Drive just for its description, so no handle is needed and none is left
// behind. Unusable settings still give a name, one that carries the reason. On a throw the literal
// is returned, which stays valid without name_text.
const char *vestrik_plugin_get_driver_name(const char *port) {
    return guarded<const char *>("vdrive", [&] {
        std::string reason;
        auto settings = vestrik::vdrive::load_settings(port, &reason);
        name_text() = settings ? Drive(std::move(*settings)).describe() : "vdrive: unusable settings: " + reason;
        return name_text().c_str();
    });
}

// On success the caller owns the new Drive through *handle and must hand it to
// vestrik_plugin_driver_close. On failure *handle stays untouched, even if the constructor throws,
// because the assignment comes after it. The reason text is dropped here;
// vestrik_plugin_get_driver_name is the call that shows it.
int vestrik_plugin_driver_open(cbm_handle *handle, const char *port) {
    if (!handle)
        return 1;
    return guarded(1, [&] {
        std::string reason;
        auto settings = vestrik::vdrive::load_settings(port, &reason);
        if (!settings)
            return 1;
        *handle = reinterpret_cast<cbm_handle>(new Drive(std::move(*settings)));
        return 0;
    });
}

// A null handle is harmless, since delete ignores null. Any other handle must come from
// vestrik_plugin_driver_open and must not be used afterwards.
void vestrik_plugin_driver_close(cbm_handle handle) { delete drive_of(handle); }

// Neither call holds anything: each successful open creates a Drive of its own.
void vestrik_plugin_lock(cbm_handle) {}
void vestrik_plugin_unlock(cbm_handle) {}

// A null buffer is accepted only with length 0. Otherwise the answer is 0, the same as for a
// missing handle or a throw.
int vestrik_plugin_raw_write(cbm_handle handle, const void *bytes, size_t length) {
    if (!bytes && length > 0)
        return 0;
    return with_drive(handle, 0, [&](Drive &d) { return d.raw_write(static_cast<const uint8_t *>(bytes), length); });
}

// Failure is -1 here, not 0 as in raw_write, so it stays distinct from a read that delivered no
// bytes.
int vestrik_plugin_raw_read(cbm_handle handle, void *buffer, size_t length) {
    if (!buffer && length > 0)
        return -1;
    return with_drive(handle, -1, [&](Drive &d) { return d.raw_read(static_cast<uint8_t *>(buffer), length); });
}

int vestrik_plugin_open(cbm_handle handle, unsigned char device, unsigned char secondary, const void *, size_t) {
    // The name arrives afterwards through raw_write, as on the bus.
    return with_drive(handle, 1, [&](Drive &d) { return d.open(device, secondary); });
}

// The fallback is 1, the failure value of vestrik_plugin_driver_open too, as in the other calls
// that address the bus.
int vestrik_plugin_close(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_drive(handle, 1, [&](Drive &d) { return d.close(device, secondary); });
}

int vestrik_plugin_listen(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_drive(handle, 1, [&](Drive &d) { return d.listen(device, secondary); });
}

int vestrik_plugin_talk(cbm_handle handle, unsigned char device, unsigned char secondary) {
    return with_drive(handle, 1, [&](Drive &d) { return d.talk(device, secondary); });
}

int vestrik_plugin_unlisten(cbm_handle handle) {
    return with_drive(handle, 1, [](Drive &d) { return d.unlisten(); });
}

int vestrik_plugin_untalk(cbm_handle handle) {
    return with_drive(handle, 1, [](Drive &d) { return d.untalk(); });
}

// The fallback is 0 here, so a missing drive reads as no EOI.
int vestrik_plugin_get_eoi(cbm_handle handle) {
    return with_drive(handle, 0, [](Drive &d) { return d.get_eoi(); });
}

int vestrik_plugin_clear_eoi(cbm_handle handle) {
    return with_drive(handle, 0, [](Drive &d) { return d.clear_eoi(); });
}

int vestrik_plugin_reset(cbm_handle handle) {
    return with_drive(handle, 1, [](Drive &d) { return d.reset(); });
}

// Result is named because 0xFF alone would deduce int. An adapter without a cable also reads 0xFF
// in MemoryMap::adapter_read.
unsigned char vestrik_plugin_pp_read(cbm_handle handle) {
    return with_drive<unsigned char>(handle, 0xFF, [](Drive &d) { return d.pp_read(); });
}

void vestrik_plugin_pp_write(cbm_handle handle, unsigned char byte) {
    // guarded needs a value to return, so the lambda supplies a 0 that is then discarded.
    with_drive(handle, 0, [&](Drive &d) {
        d.pp_write(byte);
        return 0;
    });
}

int vestrik_plugin_iec_poll(cbm_handle handle) {
    return with_drive(handle, 0, [](Drive &d) { return d.iec_poll(); });
}

// Set and release share one Drive call with the other mask at 0: a mask of 4 becomes
// iec_setrelease(4, 0) here and iec_setrelease(0, 4) in vestrik_plugin_iec_release.
int vestrik_plugin_iec_set(cbm_handle handle, int mask) {
    return with_drive(handle, 1, [&](Drive &d) { return d.iec_setrelease(mask, 0); });
}

int vestrik_plugin_iec_release(cbm_handle handle, int mask) {
    return with_drive(handle, 1, [&](Drive &d) { return d.iec_setrelease(0, mask); });
}

int vestrik_plugin_iec_setrelease(cbm_handle handle, int set, int release) {
    return with_drive(handle, 1, [&](Drive &d) { return d.iec_setrelease(set, release); });
}

int vestrik_plugin_iec_wait(cbm_handle handle, int line, int state) {
    return with_drive(handle, 0, [&](Drive &d) { return d.iec_wait(line, state); });
}

} // extern "C"

// Beyond the plugin contract, for soak tests and benchmarks that report
// their figures (found with cbm_get_plugin_function_address): failures the
// faults setting has injected, and bus operations the drive has seen.
extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_vdrive_faults_injected(cbm_handle handle) {
    // A null handle gives 0, which a report cannot tell from a drive that injected nothing.
    Drive *drive = drive_of(handle);
    return drive ? drive->faults_injected() : 0;
}

extern "C" VESTRIK_PLUGIN_EXPORT unsigned long long vestrik_vdrive_bus_calls(cbm_handle handle) {
    Drive *drive = drive_of(handle);
    return drive ? drive->bus_calls() : 0;
}

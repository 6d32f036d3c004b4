// Every bus primitive: one line naming its slot and its fallback.
#include "bus/bus.h"

#include <ctime>

#include "bus/forward.h"
#include "plugin/plugin_information.h"

namespace vestrik::bus {

using plugin::Slot;

namespace {

// Optional entry points whose absence the caller learns from -1.
constexpr int missing = -1;
// What the parallel lines read as when nothing drives them.
constexpr unsigned char floating_lines = 0xFF;

// A bound plugin without burst support reads 0; without any plugin the byte
// functions answer 255 like a missing parallel port.
constexpr auto burst_byte_missing = [](cbm_handle, auto...) -> unsigned char {
    return plugin::bound() ? 0 : floating_lines;
};
// Goes through the iec_setrelease forwarder, so a plugin with only the combined call still serves
// iec_set: mask 0x02 becomes set 0x02, release 0. If that entry point is absent too, its own
// fallback gives the result.
constexpr auto set_through_setrelease = [](cbm_handle handle, int mask) {
    return iec_setrelease(handle, mask, 0);
};
constexpr auto release_through_setrelease = [](cbm_handle handle, int mask) {
    return iec_setrelease(handle, 0, mask);
};

// The block transfers move one byte per call of the family's single-byte
// entry point, unless the plugin ever offers a block entry point of its own.
// Nothing to move is no failure, whether that entry point is there or not.
template <Slot Block, Slot Byte>
int read_block(cbm_handle handle, unsigned char *buffer, unsigned int length) noexcept {
    // A block entry point gets the request unchecked, and its result goes back unchanged, so the
    // rules on null and zero length below hold only for the byte loop.
    if (const auto block = plugin::entry<Block>(); block != nullptr) {
        return block(handle, buffer, length);
    }
    const auto read_byte = plugin::entry<Byte>();
    // With a plugin bound, length 0 passes even with a null buffer or no byte entry point, and
    // returns 0. Without a plugin every length gives -1.
    if (!plugin::bound() || (length != 0 && (read_byte == nullptr || buffer == nullptr))) {
        return missing;
    }
    // The single-byte call returns data and has no way to report an error, so a finished loop
    // always counts as the full length: 16 bytes take 16 calls and return 16.
    for (unsigned int i = 0; i < length; ++i) {
        buffer[i] = read_byte(handle);
    }
    return static_cast<int>(length);
}

// The writing twin of read_block, with the same order of choices: the block entry point, then the
// checks, then one call per byte. Keep the two in step, so that callers can read -1 the same way
// in both directions.
template <Slot Block, Slot Byte>
int write_block(cbm_handle handle, const unsigned char *bytes, unsigned int length) noexcept {
    if (const auto block = plugin::entry<Block>(); block != nullptr) {
        return block(handle, bytes, length);
    }
    const auto write_byte = plugin::entry<Byte>();
    if (!plugin::bound() || (length != 0 && (write_byte == nullptr || bytes == nullptr))) {
        return missing;
    }
    // Bytes go out in buffer order, and the count returned says they were handed over, not that
    // the other side took them.
    for (unsigned int i = 0; i < length; ++i) {
        write_byte(handle, bytes[i]);
    }
    return static_cast<int>(length);
}

} // namespace

// Neither lock nor unlock returns anything, so a caller cannot learn here whether the plugin has
// such an entry point.
void lock(cbm_handle h) { forward<Slot::lock>(nothing, h); }
void unlock(cbm_handle h) { forward<Slot::unlock>(nothing, h); }
int raw_write(cbm_handle h, const void *bytes, std::size_t length) {
    return forward<Slot::raw_write>(unbound, h, bytes, length);
}
int raw_read(cbm_handle h, void *buffer, std::size_t length) {
    return forward<Slot::raw_read>(unbound, h, buffer, length);
}
int listen(cbm_handle h, unsigned char device, unsigned char secondary) {
    return forward<Slot::listen>(unbound, h, device, secondary);
}
int talk(cbm_handle h, unsigned char device, unsigned char secondary) {
    return forward<Slot::talk>(unbound, h, device, secondary);
}
int unlisten(cbm_handle h) { return forward<Slot::unlisten>(unbound, h); }
int untalk(cbm_handle h) { return forward<Slot::untalk>(unbound, h); }
int close(cbm_handle h, unsigned char device, unsigned char secondary) {
    return forward<Slot::close>(unbound, h, device, secondary);
}
int get_eoi(cbm_handle h) { return forward<Slot::get_eoi>(unbound, h); }
int clear_eoi(cbm_handle h) { return forward<Slot::clear_eoi>(unbound, h); }
int reset(cbm_handle h) { return forward<Slot::reset>(unbound, h); }
// The fallback 0xFF is also a valid reading, so this result alone does not tell an absent port
// from one with all lines high.
unsigned char pp_read(cbm_handle h) { return forward<Slot::pp_read>(floating_lines, h); }
void pp_write(cbm_handle h, unsigned char byte) { forward<Slot::pp_write>(nothing, h, byte); }
int iec_poll(cbm_handle h) { return forward<Slot::iec_poll>(unbound, h); }
// The fallback here is a function, not a value: it receives the same handle and mask and makes
// another call out of them.
int iec_set(cbm_handle h, int mask) {
    return forward<Slot::iec_set>(set_through_setrelease, h, mask);
}
int iec_release(cbm_handle h, int mask) {
    return forward<Slot::iec_release>(release_through_setrelease, h, mask);
}
int iec_setrelease(cbm_handle h, int set, int release) {
    return forward<Slot::iec_setrelease>(unbound, h, set, release);
}
int iec_wait(cbm_handle h, int line, int state) {
    return forward<Slot::iec_wait>(unbound, h, line, state);
}
namespace {
// Nanoseconds from a clock that setting the system time does not move: 2 s and 5 ns give
// 2000000005. The handle is unused and only there to fit the call that forward makes.
long long monotonic_clock(cbm_handle) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}
int poll_until(cbm_handle h, int mask, int state, long long deadline) {
    for (;;) {
        const int lines = iec_poll(h);
        // The error test comes first because a negative result has high bits set that the mask
        // could take for lines. Mask 0 is kept from matching, which turns the call into a plain
        // wait for the deadline. The clock is read last, after the poll, so a deadline already
        // past still gets one reading.
        if (lines < 0 || (mask != 0 && (lines & mask) == state) || iec_clock(h) >= deadline) {
            return lines;
        }
    }
}
} // namespace
// Deadlines for iec_wait_until must be built from this clock, since a plugin may supply its own
// and poll_until compares against it.
long long iec_clock(cbm_handle h) { return forward<Slot::iec_clock>(monotonic_clock, h); }
int iec_wait_until(cbm_handle h, int mask, int state, long long deadline) {
    return forward<Slot::iec_wait_until>(poll_until, h, mask, state, deadline);
}
int iec_get(cbm_handle h, int mask) {
    if (!plugin::bound()) {
        return unbound;
    }
    // Both as 32-bit patterns: a sign bit in either still matches.
    const auto lines = static_cast<unsigned int>(iec_poll(h));
    return (lines & static_cast<unsigned int>(mask)) != 0 ? 1 : 0;
}
// The name travels as pointer and length together with the secondary address, unlike listen and
// talk, which carry only the two addresses.
int plugin_open(cbm_handle h, unsigned char device, unsigned char secondary, const void *name,
                std::size_t length) {
    return forward<Slot::open>(unbound, h, device, secondary, name, length);
}

} // namespace vestrik::bus

// The exported stubs live beside the forwarders so that each compiles into
// the forwarder itself: one slot load, one test, one tail jump.
extern "C" {

namespace bus = vestrik::bus;
using vestrik::plugin::Slot;

// These stubs add no checks or locking of their own; arguments, results and fallbacks are those of
// the bus function each one calls.
void cbm_lock(cbm_handle h) { bus::lock(h); }
void cbm_unlock(cbm_handle h) { bus::unlock(h); }
int cbm_raw_write(cbm_handle h, const void *bytes, size_t length) {
    return bus::raw_write(h, bytes, length);
}
int cbm_raw_read(cbm_handle h, void *buffer, size_t length) {
    return bus::raw_read(h, buffer, length);
}
int cbm_listen(cbm_handle h, unsigned char device, unsigned char secondary) {
    return bus::listen(h, device, secondary);
}
int cbm_talk(cbm_handle h, unsigned char device, unsigned char secondary) {
    return bus::talk(h, device, secondary);
}
int cbm_unlisten(cbm_handle h) { return bus::unlisten(h); }
int cbm_untalk(cbm_handle h) { return bus::untalk(h); }
int cbm_close(cbm_handle h, unsigned char device, unsigned char secondary) {
    return bus::close(h, device, secondary);
}
int cbm_get_eoi(cbm_handle h) { return bus::get_eoi(h); }
int cbm_clear_eoi(cbm_handle h) { return bus::clear_eoi(h); }
int cbm_reset(cbm_handle h) { return bus::reset(h); }
unsigned char cbm_pp_read(cbm_handle h) { return bus::pp_read(h); }
void cbm_pp_write(cbm_handle h, unsigned char byte) { bus::pp_write(h, byte); }
int cbm_iec_poll(cbm_handle h) { return bus::iec_poll(h); }
int cbm_iec_set(cbm_handle h, int mask) { return bus::iec_set(h, mask); }
int cbm_iec_release(cbm_handle h, int mask) { return bus::iec_release(h, mask); }
int cbm_iec_setrelease(cbm_handle h, int set, int release) {
    return bus::iec_setrelease(h, set, release);
}
int cbm_iec_wait(cbm_handle h, int line, int state) { return bus::iec_wait(h, line, state); }
int cbm_iec_get(cbm_handle h, int mask) { return bus::iec_get(h, mask); }

// A 0 may be a byte that was read or the mark of a bound plugin without this entry point; the
// block form returns -1 for the latter when length is not 0.
unsigned char cbm_parallel_burst_read(cbm_handle h) {
    return bus::forward<Slot::parallel_burst_read>(bus::burst_byte_missing, h);
}
// A byte that finds no entry point is dropped without a sign to the caller, whereas
// cbm_parallel_burst_write_n reports -1 for it.
void cbm_parallel_burst_write(cbm_handle h, unsigned char byte) {
    bus::forward<Slot::parallel_burst_write>(bus::nothing, h, byte);
}
// The block slot goes first and the byte slot second, and both must belong to the same family, or
// the byte loop would use the other family's transfer.
int cbm_parallel_burst_read_n(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::read_block<Slot::parallel_block_read, Slot::parallel_burst_read>(h, buffer, length);
}
int cbm_parallel_burst_write_n(cbm_handle h, const unsigned char *bytes, unsigned int length) {
    return bus::write_block<Slot::parallel_block_write, Slot::parallel_burst_write>(h, bytes,
                                                                                    length);
}
// Track transfers are not rebuilt from single bytes: without the entry point the buffer stays
// untouched and the result is -1.
int cbm_parallel_burst_read_track(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::forward<Slot::parallel_burst_read_track>(bus::missing, h, buffer, length);
}
// Has a slot of its own and does not fall back to the plain track read.
int cbm_parallel_burst_read_track_var(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::forward<Slot::parallel_burst_read_track_var>(bus::missing, h, buffer, length);
}
int cbm_parallel_burst_write_track(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::forward<Slot::parallel_burst_write_track>(bus::missing, h, buffer, length);
}

unsigned char cbm_srq_burst_read(cbm_handle h) {
    return bus::forward<Slot::srq_burst_read>(bus::burst_byte_missing, h);
}
void cbm_srq_burst_write(cbm_handle h, unsigned char byte) {
    bus::forward<Slot::srq_burst_write>(bus::nothing, h, byte);
}
// Follows the rules of read_block with the srq slots, including success for length 0 on a bound
// plugin.
int cbm_srq_burst_read_n(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::read_block<Slot::srq_block_read, Slot::srq_burst_read>(h, buffer, length);
}
int cbm_srq_burst_write_n(cbm_handle h, const unsigned char *bytes, unsigned int length) {
    return bus::write_block<Slot::srq_block_write, Slot::srq_burst_write>(h, bytes, length);
}
int cbm_srq_burst_read_track(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::forward<Slot::srq_burst_read_track>(bus::missing, h, buffer, length);
}
int cbm_srq_burst_write_track(cbm_handle h, unsigned char *buffer, unsigned int length) {
    return bus::forward<Slot::srq_burst_write_track>(bus::missing, h, buffer, length);
}

// When the fallback answers -1, nothing has written to status, so callers of the tap functions
// must look at the result before they read it.
int cbm_tap_prepare_capture(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_prepare_capture>(bus::missing, h, status);
}
int cbm_tap_prepare_write(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_prepare_write>(bus::missing, h, status);
}
int cbm_tap_get_sense(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_get_sense>(bus::missing, h, status);
}
int cbm_tap_wait_for_stop_sense(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_wait_for_stop_sense>(bus::missing, h, status);
}
int cbm_tap_wait_for_play_sense(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_wait_for_play_sense>(bus::missing, h, status);
}
int cbm_tap_motor_on(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_motor_on>(bus::missing, h, status);
}
int cbm_tap_motor_off(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_motor_off>(bus::missing, h, status);
}
// The same holds for count as for status: after a fallback -1 both keep whatever the caller put
// there.
int cbm_tap_start_capture(cbm_handle h, unsigned char *buffer, unsigned int length, int *status,
                          int *count) {
    return bus::forward<Slot::tap_start_capture>(bus::missing, h, buffer, length, status, count);
}
int cbm_tap_start_write(cbm_handle h, unsigned char *buffer, unsigned int length, int *status,
                        int *count) {
    return bus::forward<Slot::tap_start_write>(bus::missing, h, buffer, length, status, count);
}
int cbm_tap_get_ver(cbm_handle h, int *status) {
    return bus::forward<Slot::tap_get_ver>(bus::missing, h, status);
}
int cbm_tap_download_config(cbm_handle h, unsigned char *buffer, unsigned int length, int *status,
                            int *count) {
    return bus::forward<Slot::tap_download_config>(bus::missing, h, buffer, length, status, count);
}
int cbm_tap_upload_config(cbm_handle h, unsigned char *buffer, unsigned int length, int *status,
                          int *count) {
    return bus::forward<Slot::tap_upload_config>(bus::missing, h, buffer, length, status, count);
}
// Has no status pointer, so the return value is all the caller gets.
int cbm_tap_break(cbm_handle h) { return bus::forward<Slot::tap_break>(bus::missing, h); }

// As the result is an int, -1 stays distinct from any byte value 0..255.
int cbm_iec_dbg_read(cbm_handle h) { return bus::forward<Slot::iec_dbg_read>(bus::missing, h); }
int cbm_iec_dbg_write(cbm_handle h, unsigned char value) {
    return bus::forward<Slot::iec_dbg_write>(bus::missing, h, value);
}

} // extern "C"

/*
 * Looks for a parallel cable in three steps: the drive model, that model's port address, then one
 * echo test per pattern. Writes into drive memory go through poke and so through upload, while the
 * echo is read at the adapter. The finding goes into *cable; a nonzero return means only that
 * cable was null or the model lookup failed, so a failed test write ends as 0 with no cable.
 */
#include "drive/parallel_cable.h"

#include <unistd.h>

#include <array>

#include "bus/bus.h"
#include "drive/identification.h"
#include "drive/memory_transfer.h"

namespace vestrik::drive {
namespace {

// Indexed by device type.
constexpr std::array<int, 3> port_addresses{
    0x1801, // DEVICE_TYPE_1541
    0x4001, // DEVICE_TYPE_1570
    0x4001, // DEVICE_TYPE_1571
};

constexpr int data_direction_offset = 2;
constexpr unsigned char all_outputs = 0xFF;
constexpr unsigned char all_inputs = 0x00;
// Complementary patterns, 01010101 and 10101010, so each line is tested at both levels and one
// stuck at either level fails a pass.
constexpr std::array<unsigned char, 2> test_patterns{0x55, 0xAA};
// Time for the drive's lines to settle before the adapter reads them.
constexpr useconds_t settle_microseconds = 10000;

// Passes on upload's byte count, so 1 is success and -1 failure.
int poke(cbm_handle handle, unsigned char device, int address, unsigned char byte) noexcept {
    return upload(handle, device, address, &byte, 1);
}

} // namespace

int determine_pport_address(int type) noexcept {
    // A negative type turns into a huge index (-1 becomes 4294967295), so the one comparison
    // rejects it too.
    const auto index = static_cast<unsigned>(type);
    return index < port_addresses.size() ? port_addresses[index] : 0;
}

int output_pia(cbm_handle handle, unsigned char device, int port, unsigned char byte) noexcept {
    if (poke(handle, device, port + data_direction_offset, all_outputs) != 1 ||
        poke(handle, device, port, byte) != 1) {
        return -1;
    }
    usleep(settle_microseconds);
    if (bus::pp_read(handle) == byte) {
        return 0;
    }
    poke(handle, device, port + data_direction_offset, all_inputs);
    return 1;
}

int identify_xp1541(cbm_handle handle, unsigned char device, cbm_device_type *type,
                    int *cable) noexcept {
    if (cable == nullptr) {
        return 1;
    }
    *cable = 0;
    // Gives identify a place to write when the caller passes no type; otherwise the model found
    // lands in the caller's variable.
    cbm_device_type local = DEVICE_TYPE_UNKNOWN;
    cbm_device_type *known = type != nullptr ? type : &local;
    if (*known == DEVICE_TYPE_UNKNOWN) {
        const int result = identify(handle, device, known, nullptr);
        if (result != 0) {
            *cable = -1;
            return result;
        }
    }
    const int port = determine_pport_address(*known);
    if (port == 0) {
        return 0;
    }
    // Sets the adapter's side of the port to reading before the drive
    // drives the lines; the byte itself means nothing yet.
    bus::pp_read(handle);
    for (const unsigned char pattern : test_patterns) {
        if (output_pia(handle, device, port, pattern) != 0) {
            return 0;
        }
    }
    *cable = 1;
    // A matching output_pia leaves the lines as outputs, so they are released here after the last
    // pattern.
    poke(handle, device, port + data_direction_offset, all_inputs);
    return 0;
}

} // namespace vestrik::drive

extern "C" {

int cbm_identify_xp1541(cbm_handle handle, unsigned char device, enum cbm_device_type *type,
                        int *cable) {
    return vestrik::drive::identify_xp1541(handle, device, type, cable);
}

int cbm_determine_pport_address(int type) {
    return vestrik::drive::determine_pport_address(type);
}

} // extern "C"

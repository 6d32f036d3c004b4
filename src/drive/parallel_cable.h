// Detecting a parallel cable between the drive's parallel port and the
// adapter's: the drive puts test patterns on its port lines and the adapter
// reads them back. The exported cbm_identify_xp1541 and
// cbm_determine_pport_address are thin stubs over these.
#pragma once

#include "vestrik.h"

namespace vestrik::drive {

// Drive address of the parallel port's data register for a device type:
// 0x1801 for DEVICE_TYPE_1541, 0x4001 for DEVICE_TYPE_1570 and
// DEVICE_TYPE_1571, 0 for every other value. The data-direction register of
// the port lies 2 bytes above it.
int determine_pport_address(int type) noexcept;

// One pattern test: makes the port lines outputs, puts byte on them, waits
// 10 ms and reads the adapter's port. 0 when byte came back (the lines stay
// outputs); 1 when something else came back (the lines are made inputs
// again); -1 when a write into drive memory failed.
int output_pia(cbm_handle handle, unsigned char device, int port, unsigned char byte) noexcept;

// Cable detection. *type (type may be NULL) is the known type, or
// DEVICE_TYPE_UNKNOWN to have the drive identified first, in which case it
// receives the identified type. *cable: 1 present; 0 absent, no port for the
// type, or a failed drive write; -1 identification failed. Result: 1 when
// cable is NULL (nothing done), -1 when identification failed, else 0.
int identify_xp1541(cbm_handle handle, unsigned char device, cbm_device_type *type,
                    int *cable) noexcept;

} // namespace vestrik::drive

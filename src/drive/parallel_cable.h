// Detecting a parallel cable between the drive's parallel port and the
// adapter's: the drive puts test patterns on its port lines and the adapter
// reads them back. The exported cbm_identify_xp1541 and
// cbm_determine_pport_address are thin stubs over these.
#pragma once

#include "vestrik.h"

namespace vestrik::drive {

// The workings of cbm_determine_pport_address and cbm_identify_xp1541; their
// contracts are in vestrik.h. The port's data-direction register lies 2
// bytes above its data register.
int determine_pport_address(int type) noexcept;
int identify_xp1541(cbm_handle handle, unsigned char device, cbm_device_type *type,
                    int *cable) noexcept;

// One pattern test: makes the port lines outputs, puts byte on them, waits
// 10 ms and reads the adapter's port. 0 when byte came back (the lines stay
// outputs); 1 when something else came back (the lines are made inputs
// again); -1 when a write into drive memory failed.
int output_pia(cbm_handle handle, unsigned char device, int port, unsigned char byte) noexcept;

} // namespace vestrik::drive

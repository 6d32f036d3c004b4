// Naming the drive model (and for some drives its DOS) from a two-byte
// footprint of its ROM. cbm_identify is a thin stub over identify.
#pragma once

#include "vestrik.h"

namespace vestrik::drive {

// The name text handed out for every footprint that the table lacks: one
// process-wide writable buffer, "*unknown*, footprint=<....>" at load time.
// Its four letters between "<" and ">" are overwritten with the digits of
// each unknown footprint ('@' + digit, most significant first) and never set
// back, so a pointer a caller holds shows the latest one.
extern char unknownDevice[28];

// The workings of cbm_identify; its contract is in vestrik.h. The name text
// is a row's constant text or unknownDevice.
int identify(cbm_handle handle, unsigned char device, cbm_device_type *type,
             const char **name) noexcept;

} // namespace vestrik::drive

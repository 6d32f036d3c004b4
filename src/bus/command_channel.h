// Internal command channel operations (secondary address 15) built on the
// bus primitives; the exported cbm_exec_command, cbm_device_status and
// cbm_open are thin stubs over these.
#pragma once

#include <cstddef>

#include "vestrik.h"

namespace vestrik::bus {

// The drive's command channel: commands go to it and the status comes from it.
inline constexpr unsigned char command_channel = 15;

int exec_command(cbm_handle handle, unsigned char device, const void *command,
                 std::size_t length) noexcept;
int device_status(cbm_handle handle, unsigned char device, void *buffer,
                  std::size_t length) noexcept;
int open_file(cbm_handle handle, unsigned char device, unsigned char secondary, const void *name,
              std::size_t length) noexcept;

} // namespace vestrik::bus

// Copying bytes between host memory and drive memory with the drive's own
// memory commands ("M-W", "M-R") on its command channel. The exported
// cbm_upload and cbm_download are thin stubs over upload and download;
// identification and cable detection call these directly.
#pragma once

#include <cstddef>

#include "vestrik.h"

namespace vestrik::drive {

// The workings of cbm_upload and cbm_download; their contracts are in
// vestrik.h.
int upload(cbm_handle handle, unsigned char device, int address, const void *data,
           std::size_t size) noexcept;
int download(cbm_handle handle, unsigned char device, int address, void *buffer,
             std::size_t size) noexcept;

// Makes a listening drive drop a memory-write command that broke off part
// way: writes a block of 41 zero bytes (up to 6 tries) and then UNLISTEN
// (up to 6 tries). 0 when both went through, -1 otherwise.
int invalidateMWCommand(cbm_handle handle) noexcept;

} // namespace vestrik::drive

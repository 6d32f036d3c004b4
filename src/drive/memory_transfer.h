// Copying bytes between host memory and drive memory with the drive's own
// memory commands ("M-W", "M-R") on its command channel. The exported
// cbm_upload and cbm_download are thin stubs over upload and download;
// identification and cable detection call these directly.
#pragma once

#include <cstddef>

#include "vestrik.h"

namespace vestrik::drive {

// Writes size bytes from data to drive memory at address (wrapping at
// 65536), at most 32 bytes per "M-W" command. Returns size when done, 0 for
// size 0 (no bus traffic), -1 when it gave up, when size exceeds INT_MAX or
// data is NULL (both before any bus traffic). Chunks written before giving
// up stay in drive memory.
int upload(cbm_handle handle, unsigned char device, int address, const void *data,
           std::size_t size) noexcept;

// Reads size bytes of drive memory at address into buffer with "M-R"
// commands that never cross a 256-byte page. Results as for upload; after
// giving up the buffer holds the chunks that arrived.
int download(cbm_handle handle, unsigned char device, int address, void *buffer,
             std::size_t size) noexcept;

// Makes a listening drive drop a memory-write command that broke off part
// way: writes a block of 41 zero bytes (up to 6 tries) and then UNLISTEN
// (up to 6 tries). 0 when both went through, -1 otherwise.
int invalidateMWCommand(cbm_handle handle) noexcept;

} // namespace vestrik::drive

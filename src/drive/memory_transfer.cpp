#include "drive/memory_transfer.h"

#include <algorithm>
#include <array>
#include <climits>

#include "bus/bus.h"
#include "bus/command_channel.h"
#include "drive/memory_command.h"

namespace vestrik::drive {
namespace {

// The drive takes at most 32 data bytes behind one "M-W" command.
constexpr std::size_t upload_chunk_limit = 32;
// The count byte of "M-R" stands for 1 to 256 (0 meaning 256).
constexpr std::size_t page_size = 256;
// A read that ends at an address of this page may lose its trailing byte
// once; the chunk's last byte is then read again.
constexpr unsigned step_back_page = 0x02;

constexpr int invalidation_attempts = 6;
// Enough zero bytes to fill the drive's command buffer, so that the half
// received command is overrun and dropped.
constexpr std::array<unsigned char, 41> dummydata{};

// A call survives five failures; the sixth since the start of the call or
// since the last chunk that went through without any failure ends it.
class RetryCounter {
  public:
    // False when no retry is left: the caller then gives up at once.
    bool consume() noexcept {
        if (left_ == 0) {
            return false;
        }
        --left_;
        return true;
    }
    void reset() noexcept { left_ = allowed; }

  private:
    static constexpr int allowed = 5;
    int left_ = allowed;
};

// The drive address of the byte at offset done of a transfer; unsigned
// arithmetic so that any int address wraps instead of overflowing.
unsigned drive_address(int address, std::size_t done) noexcept {
    return (static_cast<unsigned>(address) + static_cast<unsigned>(done)) & 0xFFFFU;
}

bool transfer_rejected(const void *bytes, std::size_t size) noexcept {
    return size > static_cast<std::size_t>(INT_MAX) || bytes == nullptr;
}

template <typename Step>
bool within_attempts(Step &&step) noexcept {
    for (int attempt = 0; attempt < invalidation_attempts; ++attempt) {
        if (step()) {
            return true;
        }
    }
    return false;
}

} // namespace

int invalidateMWCommand(cbm_handle handle) noexcept {
    const bool written = within_attempts([&] {
        return bus::raw_write(handle, dummydata.data(), dummydata.size()) ==
               static_cast<int>(dummydata.size());
    });
    if (!written) {
        return -1;
    }
    return within_attempts([&] { return bus::unlisten(handle) == 0; }) ? 0 : -1;
}

int upload(cbm_handle handle, unsigned char device, int address, const void *data,
           std::size_t size) noexcept {
    if (size == 0) {
        return 0;
    }
    if (transfer_rejected(data, size)) {
        return -1;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    RetryCounter retries;
    while (done < size) {
        if (bus::listen(handle, device, bus::command_channel) != 0) {
            if (!retries.consume()) {
                return -1;
            }
            continue;
        }
        const std::size_t chunk = std::min(size - done, upload_chunk_limit);
        const auto command = memory_command(memory_write, drive_address(address, done), chunk);
        const bool sent =
            bus::raw_write(handle, command.data(), command.size()) ==
                static_cast<int>(command.size()) &&
            bus::raw_write(handle, bytes + done, chunk) == static_cast<int>(chunk);
        if (!sent) {
            // The drive still listens with a half-fed command: it has to
            // drop it before the chunk can be sent again.
            if (!retries.consume() || invalidateMWCommand(handle) != 0) {
                return -1;
            }
            continue;
        }
        if (bus::unlisten(handle) != 0) {
            if (!retries.consume()) {
                return -1;
            }
            continue;
        }
        done += chunk;
        retries.reset();
    }
    return static_cast<int>(done);
}

int download(cbm_handle handle, unsigned char device, int address, void *buffer,
             std::size_t size) noexcept {
    if (size == 0) {
        return 0;
    }
    if (transfer_rejected(buffer, size)) {
        return -1;
    }
    auto *bytes = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    bool stepped_back = false;
    RetryCounter retries;
    while (done < size) {
        const unsigned current = drive_address(address, done);
        const std::size_t offset = current % page_size;
        const std::size_t chunk = std::min({size - done, page_size, page_size - offset});

        const auto head = memory_command(memory_read, current, chunk);
        std::array<unsigned char, 7> command{};
        std::copy(head.begin(), head.end(), command.begin());
        command.back() = '\r';

        if (bus::exec_command(handle, device, command.data(), command.size()) != 0 ||
            bus::talk(handle, device, bus::command_channel) != 0 ||
            bus::raw_read(handle, bytes + done, chunk) != static_cast<int>(chunk)) {
            if (!retries.consume()) {
                return -1;
            }
            continue;
        }
        done += chunk;

        unsigned char trailing = 0;
        if (bus::raw_read(handle, &trailing, 1) == 1) {
            if (bus::untalk(handle) == 0) {
                retries.reset();
            } else if (!retries.consume()) {
                return -1;
            }
        } else if (!stepped_back && (drive_address(address, done) >> 8) == step_back_page) {
            // Take the chunk's last byte again as the first of the next one.
            --done;
            stepped_back = true;
        } else if (!retries.consume()) {
            return -1;
        }
    }
    return static_cast<int>(done);
}

} // namespace vestrik::drive

extern "C" {

int cbm_upload(cbm_handle handle, unsigned char device, int address, const void *data,
               size_t size) {
    return vestrik::drive::upload(handle, device, address, data, size);
}

int cbm_download(cbm_handle handle, unsigned char device, int address, void *buffer,
                 size_t size) {
    return vestrik::drive::download(handle, device, address, buffer, size);
}

} // extern "C"

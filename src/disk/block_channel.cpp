// Sectors through a direct-access buffer: "#" opened on a data channel,
// "U1"/"U2" move a sector between the disk and the buffer; "B-P" sets the
// buffer pointer before a write (U1 sets it to 0 itself).
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>

#include "disk/channel.h"
#include "disk/text.h"
#include "vestrik_disk.h"

// Reads and writes single 256-byte sectors through a buffer in the drive that stays open between
// calls. Opening reserves the buffer on a data channel and hands the caller a block; reads and
// writes then pair a DOS command with a raw transfer on that channel, and closing gives the
// channel back. A read has the drive fill the buffer before the bytes are fetched, a write fills
// the buffer before the drive stores it. The block borrows the bus handle, which must outlive it.
struct vestrik_disk_block_channel {
    cbm_handle handle;
    unsigned char device;
    unsigned char secondary;
};

namespace vestrik::disk {

bool read_error_delivers_bytes(int code) {
    // Read errors after which the buffer holds the sector as the drive read
    // it, which a preservation copy keeps.
    constexpr std::array bytes_delivered{20, 23, 29};
    // Code 23 gives true, so the bytes are still fetched; 22 gives false, and the read ends with
    // the error alone.
    return std::find(bytes_delivered.begin(), bytes_delivered.end(), code) != bytes_delivered.end();
}

namespace {

// Frees the memory only. While a block is being opened, closing the drive's channel is the job of
// the Channel object.
struct Destroy {
    void operator()(vestrik_disk_block_channel *block) const noexcept { support::destroy(block); }
};

// CBM DOS keeps channels 0 and 1 for LOAD and SAVE and 15 for commands, which leaves 2 to 14 for
// data.
constexpr unsigned char first_data_channel = 2;
constexpr unsigned char last_data_channel = 14;

// The status is read after the command is sent, so the result tells how the drive carried it out,
// not just that the bytes went over the bus.
int send(const vestrik_disk_block_channel &block, const String &text, vestrik_disk_status &status) {
    if (cbm_exec_command(block.handle, block.device, text.data(), text.size()) != 0) {
        return no_answer(block.handle, status, "the drive did not take the command " + quoted(text));
    }
    read_status(block.handle, block.device, status);
    return result_of(status);
}

int read_block(const vestrik_disk_block_channel &block, int track, int sector, unsigned char *data, int &delivered,
               vestrik_disk_status &status) {
    // On channel 2, track 18, sector 0 this sends "U1:2 0 18 0"; the first 0 is the drive number
    // within the unit.
    const int read = send(block, format("U1:%u 0 %d %d", block.secondary, track, sector), status);
    const bool failed = read == VESTRIK_DISK_DRIVE_ERROR;
    if (read == VESTRIK_DISK_NO_ANSWER ||
        (failed && !read_error_delivers_bytes(status.code))) {
        return read;
    }
    // After a read error the error counts, whatever the fetch gives.
    const vestrik_disk_status after_read = status;
    // The no_answer call in the argument has already overwritten status by the time this runs.
    // After a read error the saved status is put back; after a good read the transfer's own
    // failure stands.
    const auto fetch_failed = [&](int why) {
        if (failed) {
            status = after_read;
            return static_cast<int>(VESTRIK_DISK_DRIVE_ERROR);
        }
        return why;
    };
    // "U1" leaves the buffer pointer at 0: no "B-P" is needed, which saves
    // a command and a status line on every sector.
    Talking talking(block.handle);
    if (talking.begin(block.device, block.secondary) != 0) {
        return fetch_failed(no_answer(block.handle, status, "the drive did not answer TALK"));
    }
    const int count = cbm_raw_read(block.handle, data, VESTRIK_DISK_BLOCK_SIZE);
    if (count != VESTRIK_DISK_BLOCK_SIZE) {
        // Taken before the TALK is ended, as ending it is another bus call that could replace the
        // reason for the short read.
        const FailedStep failed = take_failed_step(block.handle);
        talking.end();
        return fetch_failed(no_answer(block.handle, status,
                                      count < 0 ? String("the drive's transfer of the sector failed")
                                                : format("the drive sent %d of 256 bytes", count),
                                      &failed));
    }
    talking.end();
    // Set only once all 256 bytes are in. After a shorter transfer data may be partly overwritten
    // while delivered stays 0.
    delivered = 1;
    status = after_read;
    // Can still be the drive error: with code 23 the caller gets that result together with
    // delivered = 1.
    return read;
}

int write_block(const vestrik_disk_block_channel &block, int track, int sector, const unsigned char *data,
                vestrik_disk_status &status) {
    // The pointer has to be at 0 before the transfer, or the bytes would not start at the
    // beginning of the buffer.
    if (const int result = send(block, format("B-P:%u 0", block.secondary), status); result != VESTRIK_DISK_OK) {
        return result;
    }
    Listening listening(block.handle);
    if (listening.begin(block.device, block.secondary) != 0) {
        return no_answer(block.handle, status, "the drive did not answer LISTEN");
    }
    const int count = cbm_raw_write(block.handle, data, VESTRIK_DISK_BLOCK_SIZE);
    if (count != VESTRIK_DISK_BLOCK_SIZE) {
        const FailedStep failed = take_failed_step(block.handle);
        listening.end();
        return no_answer(block.handle, status,
                         count < 0 ? String("the drive's transfer of the sector failed")
                                   : format("the drive took %d of 256 bytes", count),
                         &failed);
    }
    // The LISTEN must end before the next command goes out on the same bus.
    listening.end();
    // Only this command changes the disk, so a failure in the steps above leaves the sector as it
    // was. Its status is the outcome of the write.
    return send(block, format("U2:%u 0 %d %d", block.secondary, track, sector), status);
}

} // namespace
} // namespace vestrik::disk

extern "C" {

using namespace vestrik::disk;

int vestrik_disk_block_open(cbm_handle handle, unsigned char device, unsigned char channel,
                            vestrik_disk_block_channel **block, vestrik_disk_status *status) {
    if (block == nullptr || channel < first_data_channel || channel > last_data_channel) {
        set_no_answer(status, "invalid arguments");
        return VESTRIK_DISK_INVALID;
    }
    *block = nullptr;
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        // The block is allocated before the drive is addressed, so running out of memory leaves no
        // channel to close.
        std::unique_ptr<vestrik_disk_block_channel, Destroy> owned{
            vestrik::support::create<vestrik_disk_block_channel>(vestrik_disk_block_channel{handle, device, channel})};
        if (!owned) {
            set_no_answer(&s, "out of memory");
            return static_cast<int>(VESTRIK_DISK_NO_MEMORY);
        }
        Channel opened(handle, device, channel);
        if (const int result = opened.open("#", s); result != VESTRIK_DISK_OK) {
            return result;
        }
        // From here the caller's block stands for the open channel, and the destructor must not
        // close it; vestrik_disk_block_close does so later.
        opened.release();
        *block = owned.release();
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

void vestrik_disk_block_close(vestrik_disk_block_channel *block) {
    if (block != nullptr) {
        // Comes before the block is destroyed, as its fields name the channel to close. The bus
        // handle itself stays open.
        cbm_close(block->handle, block->device, block->secondary);
        vestrik::support::destroy(block);
    }
}

int vestrik_disk_block_read(vestrik_disk_block_channel *block, int track, int sector, unsigned char *data,
                            int *delivered, vestrik_disk_status *status) {
    if (delivered != nullptr) {
        *delivered = 0;
    }
    if (block == nullptr || data == nullptr) {
        set_no_answer(status, "invalid arguments");
        return VESTRIK_DISK_INVALID;
    }
    // A local takes the flag because the caller may pass a null delivered.
    int given = 0;
    const int result =
        guarded(block->handle, status, [&](vestrik_disk_status &s) { return read_block(*block, track, sector, data, given, s); });
    if (delivered != nullptr) {
        *delivered = given;
    }
    return result;
}

int vestrik_disk_block_write(vestrik_disk_block_channel *block, int track, int sector, const unsigned char *data,
                             vestrik_disk_status *status) {
    // Checked ahead of guarded, whose first argument already reads the block.
    if (block == nullptr || data == nullptr) {
        set_no_answer(status, "invalid arguments");
        return VESTRIK_DISK_INVALID;
    }
    return guarded(block->handle, status, [&](vestrik_disk_status &s) { return write_block(*block, track, sector, data, s); });
}

} // extern "C"

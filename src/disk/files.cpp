// Whole files by name on a data channel, and DOS commands on the command
// channel.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "disk/channel.h"
#include "disk/text.h"
#include "vestrik_disk.h"

namespace vestrik::disk {
namespace {

constexpr std::size_t chunk_size = 256;
constexpr std::size_t longest_name = 64;
constexpr unsigned char file_channel = 2;
constexpr unsigned char directory_channel = 0;

// The letter the drive's open takes for each type, in type order.
constexpr std::array type_letters{'D', 'S', 'P', 'U', 'L'};

// The open text: the name, then ",T,R" or ",T,W" where a type is given.
bool open_text(const void *name, std::size_t length, int type, char mode, String &text) {
    if ((name == nullptr && length != 0) || length > longest_name) {
        return false;
    }
    text.assign(static_cast<const char *>(name), length);
    if (type == VESTRIK_DISK_TYPE_UNKNOWN) {
        return true;
    }
    if (type < 0 || type > VESTRIK_DISK_TYPE_USR) {
        return false;
    }
    text += ',';
    text += type_letters[static_cast<std::size_t>(type)];
    text += ',';
    text += mode;
    return true;
}

// A program is read on channel 0, as a LOAD reads it: every drive serves
// programs there, and a drive with a fast protocol for loads (the JiffyDOS
// LOAD variant) uses it only on that channel.
unsigned char channel_for(const String &text, int type) {
    return (!text.empty() && text[0] == '$') || type == VESTRIK_DISK_TYPE_PRG ? directory_channel
                                                                               : file_channel;
}

// Grows a block that the caller releases with vestrik_disk_free().
class Received {
  public:
    ~Received() { support::release(data_); }
    bool append(const unsigned char *bytes, std::size_t count) {
        // An empty read appends nothing (and data_ may still be null).
        if (count == 0) {
            return true;
        }
        if (size_ + count > capacity_) {
            const std::size_t capacity = std::max({capacity_ * 2, size_ + count, chunk_size * 4});
            auto *grown = static_cast<unsigned char *>(support::reallocate(data_, capacity));
            if (grown == nullptr) {
                return false;
            }
            data_ = grown;
            capacity_ = capacity;
        }
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
        return true;
    }
    std::size_t size() const { return size_; }
    unsigned char *release() {
        unsigned char *data = data_;
        data_ = nullptr;
        return data;
    }

  private:
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

bool cancelled(vestrik_disk_progress progress, void *context, std::size_t done) {
    return progress != nullptr && progress(done, context) != 0;
}

// One TALK of the channel: chunks until a short one or EOI.
int read_stream(cbm_handle handle, unsigned char device, unsigned char secondary, Received &data,
                vestrik_disk_progress progress, void *context, vestrik_disk_status &status) {
    Talking talking(handle);
    if (talking.begin(device, secondary) != 0) {
        return gave_up(handle, device, "TALK", status, false);
    }
    std::array<unsigned char, chunk_size> chunk{};
    for (;;) {
        if (cancelled(progress, context, data.size())) {
            return VESTRIK_DISK_CANCELLED;
        }
        const int count = cbm_raw_read(handle, chunk.data(), chunk.size());
        if (count < 0) {
            return gave_up(handle, device, "the read", status, false);
        }
        if (!data.append(chunk.data(), static_cast<std::size_t>(count))) {
            return VESTRIK_DISK_NO_MEMORY;
        }
        if (static_cast<std::size_t>(count) < chunk.size() || cbm_get_eoi(handle) != 0) {
            break;
        }
    }
    talking.end();
    return VESTRIK_DISK_OK;
}

// records: a relative file, whose records the drive sends one per TALK,
// each ended with EOI, until it answers 50 RECORD NOT PRESENT after the
// last (or, as the virtual drive does, sends them all at once and then
// nothing more).
int read_file(cbm_handle handle, unsigned char device, const String &text, int type, Received &data,
              vestrik_disk_progress progress, void *context, vestrik_disk_status &status) {
    constexpr int record_not_present = 50;
    constexpr std::size_t most_records = 65535; // a record number is 16 bits wide
    const bool records = type == VESTRIK_DISK_TYPE_REL;
    const unsigned char secondary = channel_for(text, type);
    Channel channel(handle, device, secondary);
    if (const int opened = channel.open(text, status); opened != VESTRIK_DISK_OK) {
        return opened;
    }
    for (std::size_t record = 0;; ++record) {
        const std::size_t before = data.size();
        if (const int read = read_stream(handle, device, secondary, data, progress, context, status);
            read != VESTRIK_DISK_OK) {
            return read;
        }
        if (!records || data.size() == before || record + 1 >= most_records) {
            break;
        }
        read_status(handle, device, status);
        if (status.code == record_not_present) {
            break;
        }
        if (result_of(status) != VESTRIK_DISK_OK) {
            return result_of(status);
        }
    }
    (void)cancelled(progress, context, data.size());
    channel.close();
    read_status(handle, device, status);
    // Running past the last record is how the records end, not a failure.
    if (records && status.code == record_not_present) {
        return VESTRIK_DISK_OK;
    }
    return result_of(status);
}

int write_file(cbm_handle handle, unsigned char device, const String &text, const unsigned char *data,
               std::size_t size, vestrik_disk_progress progress, void *context, vestrik_disk_status &status) {
    Channel channel(handle, device, file_channel);
    if (const int opened = channel.open(text, status); opened != VESTRIK_DISK_OK) {
        return opened;
    }
    // The drive has made the file: the caller hears so before anything is
    // sent, as a failure from here on leaves part of a file on the disk.
    if (cancelled(progress, context, 0)) {
        return VESTRIK_DISK_CANCELLED;
    }
    Listening listening(handle);
    if (listening.begin(device, file_channel) != 0) {
        return gave_up(handle, device, "LISTEN", status, false);
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min(chunk_size, size - done);
        if (cbm_raw_write(handle, data + done, length) != static_cast<int>(length)) {
            const FailedStep failed = take_failed_step(handle);
            listening.end();
            channel.close();
            // A full disk refuses the write: the status says so.
            return gave_up(handle, device, "the write", status, true, &failed);
        }
        done += length;
        if (cancelled(progress, context, done) && done < size) {
            return VESTRIK_DISK_CANCELLED;
        }
    }
    listening.end();
    channel.close();
    read_status(handle, device, status);
    return result_of(status);
}

} // namespace

int command(cbm_handle handle, unsigned char device, const void *bytes, std::size_t length,
            vestrik_disk_status &status) {
    if (length != 0 && cbm_exec_command(handle, device, bytes, length) != 0) {
        return gave_up(handle, device, "the command", status, true);
    }
    read_status(handle, device, status);
    return result_of(status);
}

} // namespace vestrik::disk

extern "C" {

using namespace vestrik::disk;

void vestrik_disk_free(void *block) { vestrik::support::release(block); }

int vestrik_disk_command(cbm_handle handle, unsigned char device, const void *bytes, size_t length,
                         vestrik_disk_status *status) {
    if (bytes == nullptr) {
        set_no_answer(status, "no command given");
        return VESTRIK_DISK_INVALID;
    }
    return guarded(handle, status, [&](vestrik_disk_status &s) { return command(handle, device, bytes, length, s); });
}

int vestrik_disk_read_file(cbm_handle handle, unsigned char device, const void *name, size_t name_length, int type,
                           unsigned char **data, size_t *size, vestrik_disk_progress progress, void *context,
                           vestrik_disk_status *status) {
    if (data != nullptr) {
        *data = nullptr;
    }
    if (size != nullptr) {
        *size = 0;
    }
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        String text;
        // A relative file is opened by its name alone.
        const bool records = type == VESTRIK_DISK_TYPE_REL;
        if (data == nullptr || size == nullptr ||
            !open_text(name, name_length, records ? VESTRIK_DISK_TYPE_UNKNOWN : type, 'R', text)) {
            set_no_answer(&s, "invalid arguments");
            return static_cast<int>(VESTRIK_DISK_INVALID);
        }
        Received received;
        const int result = read_file(handle, device, text, type, received, progress, context, s);
        *size = received.size();
        *data = received.release();
        return result;
    });
}

int vestrik_disk_write_file(cbm_handle handle, unsigned char device, const void *name, size_t name_length, int type,
                            const void *data, size_t size, vestrik_disk_progress progress, void *context,
                            vestrik_disk_status *status) {
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        String text;
        if ((data == nullptr && size != 0) || type == VESTRIK_DISK_TYPE_UNKNOWN ||
            type == VESTRIK_DISK_TYPE_DEL || !open_text(name, name_length, type, 'W', text)) {
            set_no_answer(&s, "invalid arguments");
            return static_cast<int>(VESTRIK_DISK_INVALID);
        }
        return write_file(handle, device, text, static_cast<const unsigned char *>(data), size, progress, context,
                          s);
    });
}

} // extern "C"

// The exported functions of vestrik_drivecode.h: thin stubs over the
// session, the link and the two readers.
#include <cstring>
#include <memory>
#include <vector>

#include "disk/channel.h"
#include "disk/text.h"
#include "drive/memory_transfer.h"
#include "drivecode/fast_reader.h"
#include "drivecode/raw_reader.h"
#include "vestrik_drivecode.h"

// Link is built on *lines, so lines has to outlive it. Members are destroyed in reverse order,
// which takes link down before lines; keep them declared in this order.
struct vestrik_drive_link {
    cbm_handle handle;
    std::unique_ptr<vestrik::drivecode::Lines> lines;
    std::unique_ptr<vestrik::drivecode::Link> link;
};

// C callers hold only a pointer to this. The reader is stored by value, so deleting the wrapper
// also destroys the reader.
struct vestrik_fast_reader {
    vestrik::drivecode::FastReader reader;
};

struct vestrik_raw_reader {
    vestrik::drivecode::RawReader reader;
};

namespace {

using namespace vestrik::drivecode;
using vestrik::disk::guarded;
using vestrik::disk::set_no_answer;

Nanoseconds from_ms(unsigned int ms) { return milliseconds(static_cast<std::int64_t>(ms)); }

// status may be null: set_no_answer then writes nothing, and the caller still learns of the
// refusal from the return value.
int invalid(vestrik_disk_status *status) {
    set_no_answer(status, "invalid arguments");
    return VESTRIK_DISK_INVALID;
}

// Runs a fixed line through the parser that also takes apart the drive's own lines, so text,
// message and numbers are filled just as for a real answer: code, track and sector all become 0.
void set_ok(vestrik_disk_status &status) {
    status = vestrik_disk_status{};
    vestrik_disk_status_parse("00, OK,00,00", &status);
}

// Each bound belongs to the higher zone: track 17 gives 3, 18 gives 2, 25 gives 1 and 31 gives 0.
// There is no upper limit, so the tracks above 35 that the readers accept get zone 0 as well.
int zone_of_track(int track) { return track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0; }

// The status line a 1541's DOS gives after reading track/sector with code.
void dos_status(int code, int track, int sector, vestrik_disk_status &status) {
    // Every code other than 0 and 29 shares the text READ ERROR; the number alone tells them
    // apart.
    const char *message = code == 0 ? " OK" : code == 29 ? "DISK ID MISMATCH" : "READ ERROR";
    status = vestrik_disk_status{};
    // Code 23 on track 18, sector 4 becomes "23,READ ERROR,18,04". For code 0 both places are
    // written as 00, whichever sector was read.
    vestrik_disk_status_parse(vestrik::disk::format("%02d,%s,%02d,%02d", code, message, code == 0 ? 0 : track,
                                                    code == 0 ? 0 : sector)
                                  .c_str(),
                              &status);
}

} // namespace

extern "C" {

// Writes the code with upload and, if verify is set, reads the same range back with download and
// compares it byte by byte. Without verify, success only means that the bus transfer went through,
// not that the drive's memory kept the bytes.
int vestrik_drive_code_upload(cbm_handle handle, unsigned char device, unsigned int address, const void *code,
                              size_t size, int verify, vestrik_disk_status *status) {
    // Address and size are checked separately, so a block may run past $FFFF. The transfer wraps
    // the address of each chunk: with address $FFF0, the chunk at offset 32 is sent to $0010.
    if (code == nullptr || size == 0 || size > 0x10000 || address > 0xFFFF)
        return invalid(status);
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        const int address_value = static_cast<int>(address);
        // upload returns either the full size or -1, so there is no partial count to handle here.
        if (vestrik::drive::upload(handle, device, address_value, code, size) != static_cast<int>(size))
            return vestrik::disk::no_answer(handle, s, "the drive did not take the code (M-W)");
        if (verify != 0) {
            std::vector<unsigned char> back(size);
            if (vestrik::drive::download(handle, device, address_value, back.data(), size) != static_cast<int>(size))
                return vestrik::disk::no_answer(handle, s, "the drive did not give its memory back (M-R)");
            const auto *bytes = static_cast<const unsigned char *>(code);
            for (std::size_t i = 0; i < size; ++i)
                if (back[i] != bytes[i]) {
                    // Stops at the first byte that differs. The address is masked to 16 bits to
                    // match the wrapping of the transfer. The status gets code -1, as the text was
                    // not sent by the drive, but the return value is DRIVE_ERROR because the bus
                    // itself worked.
                    set_no_answer(&s, vestrik::disk::format("drive memory at $%04X holds $%02X, not $%02X as written: "
                                                            "no RAM there, or a drive that ignores M-W",
                                                            static_cast<unsigned>((address + i) & 0xFFFF), back[i],
                                                            bytes[i]));
                    // A lambda with a deduced return type needs the same type in each return; the
                    // cast matches the int that no_answer gives.
                    return static_cast<int>(VESTRIK_DISK_DRIVE_ERROR);
                }
        }
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

// Success means that the drive took the command, not that the program runs. A program that speaks
// the link protocol shows that by its hello, which vestrik_drive_link_open waits for.
int vestrik_drive_code_execute(cbm_handle handle, unsigned char device, unsigned int address,
                               vestrik_disk_status *status) {
    if (address > 0xFFFF)
        return invalid(status);
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        // The address goes low byte first: $0500 is sent as 0x00, 0x05. Such zero bytes are why
        // the length is passed by sizeof; the array has no terminator, so it is exactly 5.
        const char command[] = {'M', '-', 'E', static_cast<char>(address & 0xFF), static_cast<char>(address >> 8)};
        if (cbm_exec_command(handle, device, command, sizeof command) != 0)
            return vestrik::disk::no_answer(handle, s, "the drive did not take M-E");
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

// The drive program has to be started before this call, since nothing here starts it. The caller
// gets a link only after the hello has arrived; on a failure *link stays null and there is nothing
// to close.
int vestrik_drive_link_open(cbm_handle handle, unsigned char, unsigned int timeout_ms, vestrik_drive_link **link,
                            vestrik_disk_status *status) {
    if (link == nullptr)
        return invalid(status);
    *link = nullptr;
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        // Held by a unique_ptr until the hello has come, so the lines and the link are freed on
        // each way out before release.
        auto made = std::make_unique<vestrik_drive_link>();
        made->handle = handle;
        made->lines = plugin_lines(handle);
        made->link = std::make_unique<Link>(*made->lines);
        if (const LinkFault fault = made->link->await_ready(from_ms(timeout_ms)); fault != LinkFault::none)
            return link_failure(fault, "waiting for the drive program's hello", s);
        *link = made.release();
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

int vestrik_drive_link_send(vestrik_drive_link *link, const void *bytes, size_t length, vestrik_disk_status *status) {
    // A null pointer is accepted together with length 0, which makes an empty send.
    if (link == nullptr || (bytes == nullptr && length > 0))
        return invalid(status);
    return guarded(link->handle, status, [&](vestrik_disk_status &s) {
        const auto *data = static_cast<const std::uint8_t *>(bytes);
        if (const LinkFault fault = link->link->send({data, length}); fault != LinkFault::none)
            return link_failure(fault, "sending to the drive program", s);
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

int vestrik_drive_link_receive(vestrik_drive_link *link, void *buffer, size_t length, unsigned int drive_address,
                               unsigned int timeout_ms, vestrik_disk_status *status) {
    if (link == nullptr || (buffer == nullptr && length > 0) || drive_address > 0xFFFF)
        return invalid(status);
    return guarded(link->handle, status, [&](vestrik_disk_status &s) {
        auto *data = static_cast<std::uint8_t *>(buffer);
        if (const LinkFault fault = link->link->receive({data, length}, drive_address, from_ms(timeout_ms));
            fault != LinkFault::none)
            return link_failure(fault, "receiving from the drive program", s);
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

// Takes ownership at once: the link is freed even if the wait for the release times out, so the
// pointer must not be used again whatever is returned. A null link counts as closed and leaves
// status untouched.
int vestrik_drive_link_close(vestrik_drive_link *link, unsigned int timeout_ms, vestrik_disk_status *status) {
    if (link == nullptr)
        return VESTRIK_DISK_OK;
    std::unique_ptr<vestrik_drive_link> owned(link);
    return guarded(owned->handle, status, [&](vestrik_disk_status &s) {
        if (const LinkFault fault = owned->link->await_release(from_ms(timeout_ms)); fault != LinkFault::none)
            return link_failure(fault, "waiting for the drive program to let go of the lines", s);
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

// Adds up the four reply symbols one by one, so they may differ in length.
long long vestrik_drive_link_byte_time(void) {
    return static_cast<long long>(link_timing.reply_symbol[0] + link_timing.reply_symbol[1] +
                                  link_timing.reply_symbol[2] + link_timing.reply_symbol[3]);
}

int vestrik_fast_reader_open(cbm_handle handle, unsigned char device, vestrik_fast_reader **reader,
                             vestrik_disk_status *status) {
    if (reader == nullptr)
        return invalid(status);
    *reader = nullptr;
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        // The braces build the reader directly inside the wrapper, so FastReader needs neither a
        // copy nor a move constructor.
        auto made = std::unique_ptr<vestrik_fast_reader>(
            new vestrik_fast_reader{FastReader(handle, device, plugin_lines(handle))});
        // If this fails, the wrapper is destroyed and the status that open wrote is passed on;
        // set_ok runs only on success, where it replaces that status.
        const int result = made->reader.open(s);
        if (result == VESTRIK_DISK_OK) {
            *reader = made.release();
            set_ok(s);
        }
        return result;
    });
}

// Reads into a temporary list of results and then translates each one into the C structure. The
// caller's out needs room for at least as many entries as sectors says, and entry i belongs to
// sector i.
int vestrik_fast_reader_read_track(vestrik_fast_reader *reader, int track, int sectors, const unsigned char *id,
                                   int retries, vestrik_fast_sector *out, vestrik_disk_progress progress,
                                   void *context, vestrik_disk_status *status) {
    if (reader == nullptr || out == nullptr || track < 1 || track > 42 || sectors < 1 || sectors > 24 || retries < 0)
        return invalid(status);
    return guarded(reader->reader.session().handle(), status, [&](vestrik_disk_status &s) {
        std::vector<SectorResult> results(static_cast<std::size_t>(sectors));
        const int result =
            reader->reader.read_track(track, sectors, id, retries, results.data(), progress, context, s);
        // Runs before result is looked at, so out is filled even when the track read failed.
        // Entries that read_track did not reach then show the initial values of SectorResult.
        for (int i = 0; i < sectors; ++i) {
            const SectorResult &r = results[static_cast<std::size_t>(i)];
            out[i].code = r.code;
            out[i].delivered = r.delivered ? 1 : 0;
            out[i].attempts = r.attempts;
            out[i].first_code = r.first_code;
            // The length comes from the C field, so the data array of SectorResult must be at
            // least that large.
            std::memcpy(out[i].data, r.data.data(), sizeof out[i].data);
            // Two status lines are made for each sector, one from the final code and one from the
            // first, so a caller can see that a sector was read only after a retry.
            dos_status(r.code, track, i, out[i].status);
            dos_status(r.first_code, track, i, out[i].first);
        }
        if (result == VESTRIK_DISK_OK)
            set_ok(s);
        return result;
    });
}

int vestrik_fast_reader_close(vestrik_fast_reader *reader, vestrik_disk_status *status) {
    if (reader == nullptr)
        return VESTRIK_DISK_OK;
    // The reader is destroyed when this function returns, even if its close reports a failure;
    // calling close a second time with the same pointer is not allowed.
    std::unique_ptr<vestrik_fast_reader> owned(reader);
    return guarded(owned->reader.session().handle(), status,
                   [&](vestrik_disk_status &s) { return owned->reader.close(s); });
}

int vestrik_raw_reader_open(cbm_handle handle, unsigned char device, vestrik_raw_reader **reader,
                            vestrik_disk_status *status) {
    if (reader == nullptr)
        return invalid(status);
    *reader = nullptr;
    return guarded(handle, status, [&](vestrik_disk_status &s) {
        auto made = std::unique_ptr<vestrik_raw_reader>(
            new vestrik_raw_reader{RawReader(handle, device, plugin_lines(handle))});
        // As with the fast reader, the caller receives the object only if open succeeds; otherwise
        // it is destroyed here and *reader stays null.
        const int result = made->reader.open(s);
        if (result == VESTRIK_DISK_OK) {
            *reader = made.release();
            set_ok(s);
        }
        return result;
    });
}

int vestrik_raw_reader_read_track(vestrik_raw_reader *reader, int half_track, int zone, unsigned char *buffer,
                                  size_t capacity, size_t *length, vestrik_disk_progress progress, void *context,
                                  vestrik_disk_status *status) {
    // Half tracks count in steps of half a track: 2 is track 1, 36 is track 18 and 85 lies half a
    // step above track 42. Zone -1 asks for the zone to be chosen from the track.
    if (reader == nullptr || length == nullptr || (buffer == nullptr && capacity > 0) || half_track < 2 ||
        half_track > 85 || zone < -1 || zone > 3)
        return invalid(status);
    *length = 0;
    return guarded(reader->reader.session().handle(), status, [&](vestrik_disk_status &s) {
        // The length is known only after reading, so the track is collected here and the caller's
        // buffer is written only once it is sure to fit.
        std::vector<std::uint8_t> track;
        // The division drops the half step, so a half track takes the zone of the whole track
        // below it: 35 becomes track 17 and zone 3, 36 becomes track 18 and zone 2.
        const int at_zone = zone >= 0 ? zone : zone_of_track(half_track / 2);
        const int result = reader->reader.read_track(half_track, at_zone, track, progress, context, s);
        if (result != VESTRIK_DISK_OK)
            return result;
        *length = track.size();
        // *length already holds the full size at this point, so a caller whose buffer is too small
        // learns how much room to provide for another read. The buffer is left as it was. After a
        // failed read *length is 0 instead.
        if (track.size() > capacity) {
            set_no_answer(&s, vestrik::disk::format("the track has %zu bytes, the buffer room for %zu", track.size(),
                                                    capacity));
            return static_cast<int>(VESTRIK_DISK_INVALID);
        }
        std::memcpy(buffer, track.data(), track.size());
        set_ok(s);
        return static_cast<int>(VESTRIK_DISK_OK);
    });
}

int vestrik_raw_reader_close(vestrik_raw_reader *reader, vestrik_disk_status *status) {
    if (reader == nullptr)
        return VESTRIK_DISK_OK;
    // Frees the reader on return whatever close reports. It has to stay alive during the guarded
    // call, which uses both its session's handle and its close.
    std::unique_ptr<vestrik_raw_reader> owned(reader);
    return guarded(owned->reader.session().handle(), status,
                   [&](vestrik_disk_status &s) { return owned->reader.close(s); });
}

} // extern "C"

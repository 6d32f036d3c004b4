// Random command strings and channel traffic against random and mutated
// disk images: the drive must never crash, hang or touch memory it does
// not own, and its status channel must always answer with a table text.
//
// Input: byte 0 picks the kind of image (bits 5-7: D64, D71, D81, D80, D82),
// its variant (bits 0-1: tracks and error-info bytes where the kind has
// them) and whether the image starts blank instead of formatted with files
// (bit 2); byte 1 counts patches of 4 bytes each (3-byte offset, value)
// applied to the image; the rest are operations of [kind][length][length
// bytes]. No model is set, so each image brings up its own drive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/drive.h"
#include "dos/status.h"
#include "drive_harness.h"

namespace {

using namespace vestrik::dos;
using namespace vdrive_fuzz;

// The image sizes of each kind, its variants in order.
const std::vector<std::size_t> sizes[] = {
    {174848, 175531, 196608, 197376}, // D64: 35 and 40 tracks, without and with error-info bytes
    {349696, 351062},                 // D71
    {819200, 822400},                 // D81
    {533248},                         // D80
    {1066496},                        // D82
};

std::size_t image_size_for(uint8_t selector) {
    const auto &variants = sizes[(selector >> 5) % std::size(sizes)];
    return variants[(selector & 3) % variants.size()];
}

// A formatted image with a few files and a second directory sector, made
// once per geometry by the drive itself.
const std::vector<uint8_t> &populated(std::size_t size) {
    static std::map<std::size_t, std::vector<uint8_t>> made;
    auto &bytes = made[size];
    if (!bytes.empty())
        return bytes;
    const fs::path path = scratch_directory() / "base.d64";
    write_file(path, std::vector<uint8_t>(size));
    {
        Drive drive(settings_for(path));
        exchange(drive, 15, "N:FUZZ,FZ");
        for (int i = 0; i < 10; ++i) {
            drive.open(8, 1);
            const std::string name = "FILE" + std::to_string(i) + (i % 3 == 0 ? ",S,W" : "");
            drive.raw_write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
            drive.unlisten();
            exchange(drive, 1, std::string(static_cast<std::size_t>(300 * i + 1), static_cast<char>('A' + i)));
            drive.close(8, 1);
        }
    }
    bytes = read_file(path);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t image_size = image_size_for(data[0]);
    std::vector<uint8_t> image = (data[0] & 4) ? std::vector<uint8_t>(image_size) : populated(image_size);
    std::size_t at = 2;
    for (int patch = 0; patch < data[1] && at + 4 <= size; ++patch, at += 4) {
        const std::size_t offset = (data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) % image.size();
        image[offset] = data[at + 3];
    }
    const fs::path path = scratch_directory() / "disk.d64";
    write_file(path, image);

    Drive drive(settings_for(path));
    int operations = 0;
    while (at + 2 <= size && operations++ < 64) {
        const uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::string payload(reinterpret_cast<const char *>(data + at + 2), length);
        at += 2 + length;
        const int channel = (kind >> 3) % 15;
        switch (kind & 7) {
        case 0:
            exchange(drive, 15, payload);
            break;
        case 1:
            drive.open(listener(drive), channel);
            drive.raw_write(reinterpret_cast<const uint8_t *>(payload.data()), payload.size());
            drive.unlisten();
            break;
        case 2:
            exchange(drive, channel, payload);
            break;
        case 3: {
            std::vector<uint8_t> out(length * 8 + 1);
            if (drive.talk(talker(drive), channel) == 0) {
                const int got = drive.raw_read(out.data(), out.size());
                if (got < 0 || static_cast<std::size_t>(got) > out.size())
                    std::abort();
                drive.untalk();
            }
            break;
        }
        case 4:
            drive.close(listener(drive), channel);
            break;
        case 5:
            drive.reset();
            break;
        case 6:
            // The same bytes as a command on the open name path of channel 15.
            drive.open(listener(drive), 15);
            drive.raw_write(reinterpret_cast<const uint8_t *>(payload.data()), payload.size());
            drive.unlisten();
            break;
        default:
            check_status(drive);
            break;
        }
    }
    check_status(drive);
    return 0;
}

// Whole disk images as users' disks hold them, damaged anywhere: the drive
// reads the directory, every file, validates the disk and reads the
// directory again, and must never crash, hang or touch memory it does not
// own, while its status channel keeps answering as a drive does.
//
// Input: the image itself. Its size picks the kind (the smallest image size
// that holds the input; shorter inputs are padded with zeros, longer ones
// cut at the largest size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "drive_harness.h"

namespace {

using namespace vdrive_fuzz;

constexpr std::size_t image_sizes[] = {174848, 175531, 196608, 197376, 349696, 351062,
                                       533248, 819200, 822400, 1066496};

// Everything a channel sends, up to a bound no image's file exceeds.
std::size_t drain(Drive &drive, int secondary) {
    std::size_t total = 0;
    if (drive.talk(talker(drive), secondary) != 0)
        return 0;
    uint8_t chunk[256];
    for (int round = 0; round < 8192; ++round) {
        const int got = drive.raw_read(chunk, sizeof chunk);
        if (got < 0 || got > static_cast<int>(sizeof chunk))
            std::abort();
        total += static_cast<std::size_t>(got);
        if (got < static_cast<int>(sizeof chunk) || drive.eoi())
            break;
    }
    drive.untalk();
    return total;
}

void open_channel(Drive &drive, int secondary, const std::string &name) {
    drive.open(listener(drive), secondary);
    drive.raw_write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    drive.unlisten();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::size_t *fits = std::lower_bound(std::begin(image_sizes), std::end(image_sizes), size);
    const std::size_t image_size = fits == std::end(image_sizes) ? image_sizes[std::size(image_sizes) - 1] : *fits;
    std::vector<uint8_t> image(image_size);
    std::copy_n(data, std::min(size, image_size), image.begin());
    const fs::path path = scratch_directory() / "whole.img";
    write_file(path, image);

    Drive drive(settings_for(path));
    open_channel(drive, 0, "$");
    drain(drive, 0);
    drive.close(listener(drive), 0);
    check_status(drive);
    // Every file the directory holds, by pattern, one after the other.
    for (const char *pattern : {"*", "?*", "0:*,S", "0:*,U"}) {
        open_channel(drive, 2, pattern);
        drain(drive, 2);
        drive.close(listener(drive), 2);
        check_status(drive);
    }
    // Block reads of the directory track's first sectors.
    open_channel(drive, 3, "#");
    for (const char *block : {"U1:3 0 18 0", "U1:3 0 18 1", "U1:3 0 40 0", "U1:3 0 39 0", "U1:3 0 1 0"}) {
        exchange(drive, 15, block);
        drain(drive, 3);
        check_status(drive);
    }
    drive.close(listener(drive), 3);
    exchange(drive, 15, "V");
    check_status(drive);
    open_channel(drive, 0, "$");
    drain(drive, 0);
    drive.close(listener(drive), 0);
    check_status(drive);
    return 0;
}
